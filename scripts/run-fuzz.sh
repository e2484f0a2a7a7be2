#!/usr/bin/env bash
# Builds the formula fuzzer with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz and runs it for a bounded time on
# a scratch copy of the seed corpus (the seeds in the repository stay as they
# are).
#   scripts/run-fuzz.sh [seconds]      default 60
# Exits non-zero on a finding; the input that caused it is left in fuzz/ as
# crash-*, leak-*, timeout-* or oom-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -eq 0 ]]; then
    echo "usage: scripts/run-fuzz.sh [seconds]" >&2
    exit 2
fi

CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZEROSET_FUZZ=ON -DZEROSET_SANITIZE=ON \
    -DZEROSET_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build-fuzz --target FormulaFuzzer

corpus=build-fuzz/corpus-formula
rm -rf "$corpus"
mkdir -p "$corpus"
cp fuzz/corpus/formula/* "$corpus"/

# A whole power may legitimately take up to 2^31 products (a base so close to
# 1 that the accumulator neither settles nor overflows), a few seconds each;
# anything slower than the timeout below is a finding.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build-fuzz/fuzz/FormulaFuzzer "$corpus" \
    -max_total_time="$seconds" -timeout=30 -max_len=512 \
    -artifact_prefix=fuzz/ -print_final_stats=1
