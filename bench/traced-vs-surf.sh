#!/usr/bin/env bash
# Barth's sextic clipped to a ball, 1024 x 1024 with 4 x 4 antialiasing, drawn
# by zeroset's traced style and by surf-alggeo (Debian's ray caster for
# algebraic surfaces, as a peer to measure against) in one run, each RUNS
# times. Prints each one's median CPU time (user + system, all threads) and
# median wall time, and zeroset's CPU time over surf's.
#   bench/traced-vs-surf.sh [PROGRAM] [--runs N]
# surf-alggeo comes from Debian: apt-get install surf-alggeo.
set -euo pipefail

program=build/app/zeroset
runs=3
while [[ $# -gt 0 ]]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        *) program="$1"; shift ;;
    esac
done
command -v surf-alggeo > /dev/null || { echo "surf-alggeo is not installed" >&2; exit 1; }
program=$(realpath "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# The same surface, ball and framing: the gallery's entry (a window of -2 .. 2
# about the origin, the ball of radius 1.2) and surf's picture, which spans
# about -10 .. 10, with the surface scaled by 5.
cat > barth.pic <<'PIC'
width = 1024;
height = 1024;
double s5 = sqrt(5);
double p = (3 + s5) / 2;
surface = 4*(p*x^2-y^2)*(p*y^2-z^2)*(p*z^2-x^2)-(2+s5)*(x^2+y^2+z^2-1)^2;
scale_x = 5; scale_y = 5; scale_z = 5;
clip = sphere;
radius = 6;
antialiasing = 4;
draw_surface;
filename = "surf.ppm";
color_file_format = ppm;
save_color_image;
PIC

zeroset=("$program" --render --example barth --style traced --clip sphere --antialias 4
         --size 1024x1024 -o zeroset.png)
surf=(surf-alggeo -q barth.pic)

# Prints "cpu wall" in seconds for one run of the command.
measure() {
    /usr/bin/time -f "%U %S %e" -o time.txt "$@" > /dev/null
    awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' time.txt
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: > zeroset.txt
: > surf.txt
for ((n = 0; n < runs; ++n)); do
    measure "${zeroset[@]}" >> zeroset.txt
    measure "${surf[@]}" >> surf.txt
done
zCpu=$(cut -d' ' -f1 zeroset.txt | median)
zWall=$(cut -d' ' -f2 zeroset.txt | median)
sCpu=$(cut -d' ' -f1 surf.txt | median)
sWall=$(cut -d' ' -f2 surf.txt | median)
echo "runs: $runs"
echo "zeroset traced: cpu ${zCpu} s, wall ${zWall} s"
echo "surf-alggeo:    cpu ${sCpu} s, wall ${sWall} s"
awk -v z="$zCpu" -v s="$sCpu" 'BEGIN { printf "cpu ratio zeroset / surf: %.2f (target at most 0.5)\n", z / s }'
