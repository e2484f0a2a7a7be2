#!/usr/bin/env bash
# Makes the README's pictures: the default surface, both windows after a
# default job, the control panel with its status line, and the picture's
# context menu after a drag has turned the view, taken under a virtual X
# server (needs xvfb, xdotool, imagemagick).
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
    # The panel's client area alone, status line included.
    import -window root -crop 358x301+21+102 +repage '$out/panel.png'
    # The view's client area starts at (400, 100): turn it with a drag, then
    # open the menu with a right click that does not move.
    xdotool mousemove 650 350 mousedown 1 mousemove 670 340 mousemove 690 330 mouseup 1
    sleep 1
    xdotool mousemove 560 260 click 3
    sleep 1
    # Over the menu's Style entry, so that its submenu shows too.
    xdotool mousemove 600 \${STYLE_Y:-345}
    sleep 1
    import -window root -crop 520x520+390+90 +repage '$out/menu.png'
    kill %1
"
echo "wrote $out/default.png, $out/windows.png, $out/panel.png and $out/menu.png"
