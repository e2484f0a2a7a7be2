#!/bin/sh
# Frames in one process against one process per frame: 60 frames of the
# default surface at 30 nodal points, written as BMP files, once by
#   zeroset --frames t=0:1:60 -o f_%02d.bmp
# and once by 60 runs of zeroset --render --set t=VALUE, each with the value
# of its frame. Prints the best of RUNS wall times of each, their ratio, the
# time per frame, and the in-process job of JobBench (HeadlessJob/Default) to
# set it against.
#
#   bench/frames.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default: build) must hold a Release build of zeroset, and of
# bench/JobBench when the in-process figure is wanted
# (-DZEROSET_BENCHMARKS=ON).
set -eu

build=${1:-build}
runs=${2:-5}
program=$build/app/zeroset
jobbench=$build/bench/JobBench
frames=60

[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }

# Each single run gets its frame's value i/59 as text. The default formula
# does not read t, so every run does the same work and draws the same picture.
single_runs() {
    i=0
    while [ $i -lt $frames ]; do
        "$program" --render --set "t=$(awk -v i=$i -v n=$frames 'BEGIN { printf "%.17g", i / (n - 1) }')" \
            -o "$work/s_$i.bmp"
        i=$((i + 1))
    done
}

best_frames=
best_single=
n=0
while [ $n -lt "$runs" ]; do
    start=$(now)
    "$program" --frames t=0:1:$frames -o "$work/f_%02d.bmp"
    took=$(( $(now) - start ))
    if [ -z "$best_frames" ] || [ "$took" -lt "$best_frames" ]; then best_frames=$took; fi

    start=$(now)
    single_runs
    took=$(( $(now) - start ))
    if [ -z "$best_single" ] || [ "$took" -lt "$best_single" ]; then best_single=$took; fi
    n=$((n + 1))
done

awk -v f="$best_frames" -v s="$best_single" -v n=$frames 'BEGIN {
    printf "one process, %d frames:     %8.1f ms  (%.2f ms a frame)\n", n, f / 1e6, f / 1e6 / n
    printf "%d processes, one frame each: %8.1f ms  (%.2f ms a frame)\n", n, s / 1e6, s / 1e6 / n
    printf "separate runs / one process:  %8.2f\n", s / f
}'

if [ -x "$jobbench" ]; then
    QT_QPA_PLATFORM=offscreen "$jobbench" --benchmark_filter='HeadlessJob/Default$' \
        --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
        awk '/_mean|_median/ { printf "in-process job (JobBench %s): %s %s\n", $1, $2, $3 }'
fi
