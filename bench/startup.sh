#!/usr/bin/env bash
# The whole program started for one default picture, side by side with the
# program started only to print its version: what a user waits for against
# the least a start can cost. Prints the median wall time and the median CPU
# time (user + system) of each and their ratios; with --instructions also the
# instruction counts under callgrind, which do not depend on how busy the
# machine is.
#   bench/startup.sh [PROGRAM] [--runs N] [--instructions]
set -euo pipefail

program=build/app/zeroset
runs=40
instructions=false
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --instructions) instructions=true; shift ;;
        *) program="$1"; shift ;;
    esac
done
program=$(realpath "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Headless, as the command line runs for a script.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

version=("$program" --version)
render=("$program" --render -o "$work/obr.bmp")

# One run of a command: wall, user and system seconds on one line.
measure() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys, time
def used():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime
before = used()
start = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
wall = time.perf_counter() - start
cpu = used() - before
print(f"{wall:.6f} {cpu:.6f}")
PY
}

# The two commands take turns, so that a change in the machine's load falls
# on both alike.
for _ in 1 2 3; do "${version[@]}" >/dev/null; "${render[@]}"; done
: >version.txt
: >render.txt
for ((n = 0; n < runs; ++n)); do
    measure "${version[@]}" >>version.txt
    measure "${render[@]}" >>render.txt
done

python3 - version.txt render.txt <<'PY'
import statistics, sys
def load(path):
    rows = [tuple(map(float, line.split())) for line in open(path)]
    return statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows)
vw, vc = load(sys.argv[1])
rw, rc = load(sys.argv[2])
print(f"{'':24} {'wall ms':>9} {'cpu ms':>9}")
print(f"{'zeroset --version':24} {vw*1e3:9.1f} {vc*1e3:9.1f}")
print(f"{'zeroset --render':24} {rw*1e3:9.1f} {rc*1e3:9.1f}")
print(f"{'render / version':24} {rw/vw:9.2f} {rc/vc:9.2f}")
PY
echo "(medians of $runs runs each, taking turns)"

if $instructions; then
    if ! command -v valgrind >/dev/null; then
        echo "valgrind is not installed: no instruction counts" >&2
        exit 0
    fi
    count() {
        valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" 2>&1 >/dev/null |
            sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    }
    vi=$(count "${version[@]}")
    ri=$(count "${render[@]}")
    python3 -c "import sys; v, r = int(sys.argv[1]), int(sys.argv[2]); \
print(f'instructions: version {v/1e6:.1f} M, render {r/1e6:.1f} M, ratio {r/v:.2f}')" "$vi" "$ri"
fi
