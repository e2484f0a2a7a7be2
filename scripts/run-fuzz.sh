#!/usr/bin/env bash
# Builds a libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (the fuzz preset, into build-fuzz) and runs it for
# a bounded time on a scratch copy of its seed corpus (the seeds in the
# repository stay as they are).
#   scripts/run-fuzz.sh [SECONDS] [formula|job|mesh|shaded]     default: 60 formula
#     formula  arbitrary formula texts through the scanner, compiler, evaluator
#     job      arbitrary field texts through the whole headless job
#     mesh     arbitrary field texts through the mesh job, each file read back
#     shaded   arbitrary field texts through the shaded job, small pictures
# Exits non-zero on a finding; the input that caused it is left in fuzz/ as
# crash-*, leak-*, timeout-* or oom-*. Reproduce one with
#   build-fuzz/fuzz/JobFuzzer fuzz/crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
target="${2:-formula}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -eq 0 ]] ||
    [[ "$target" != formula && "$target" != job && "$target" != mesh && "$target" != shaded ]]; then
    echo "usage: scripts/run-fuzz.sh [SECONDS] [formula|job|mesh|shaded]" >&2
    exit 2
fi

case "$target" in
formula)
    fuzzer=FormulaFuzzer
    # A whole power may take up to 2^31 products (a base so close to 1 that
    # the accumulator neither settles nor overflows), a few seconds each;
    # anything slower than this is a finding.
    limits=(-timeout=30 -max_len=512)
    ;;
job)
    fuzzer=JobFuzzer
    # The fuzzer keeps every input cheap (few nodal points, short whole
    # powers), so one job takes milliseconds; a second-long one is a finding.
    # Long enough texts to reach the huge-number and long-formula paths.
    limits=(-timeout=10 -max_len=16384)
    ;;
mesh)
    fuzzer=MeshFuzzer
    # As for the job: few nodal points, so each input takes milliseconds.
    limits=(-timeout=10 -max_len=16384)
    ;;
shaded)
    fuzzer=ShadedFuzzer
    # As for the job, into pictures of at most 64 x 64 pixels.
    limits=(-timeout=10 -max_len=16384)
    ;;
esac

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "$fuzzer"

corpus="build-fuzz/corpus-$target"
rm -rf "$corpus"
mkdir -p "$corpus"
cp "fuzz/corpus/$target"/* "$corpus"/

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/fuzz/$fuzzer" "$corpus" \
    -max_total_time="$seconds" "${limits[@]}" \
    -artifact_prefix=fuzz/ -print_final_stats=1
