#!/usr/bin/env bash
# Makes the README's pictures: the default surface, and both windows after a
# default job, taken under a virtual X server (needs xvfb, xdotool, imagemagick).
#   scripts/screenshot.sh build/app/zeroset docs
set -euo pipefail
program=$(realpath "$1")
out=$(realpath "${2:-docs}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$program" --render -o "$out/default.png" >/dev/null

# Without a window manager the windows sit at their own positions: the panel's
# client area at (21, 102), so Start's centre is at (21 + 306, 102 + 20).
xvfb-run -a -s "-screen 0 920x620x24" bash -c "
    cd '$work'
    '$program' &
    sleep 2
    xdotool mousemove 327 122 click 1
    sleep 2
    import -window root '$out/windows.png'
    kill %1
"
echo "wrote $out/default.png and $out/windows.png"
