#!/usr/bin/env bash
# Makes the README's pictures: the default surface, both windows after a
# default job, the control panel with its status line, the picture's context
# menu after a drag has turned the view, the empty view with its hint, the
# help window, and a large view whose picture fits the window, taken under a
# virtual X server (needs xvfb, xdotool, imagemagick).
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

# Before any Start: the hint in the view; F1 in the view opens the help.
xvfb-run -a -s "-screen 0 920x620x24" bash -c "
    cd '$work'
    '$program' &
    sleep 2
    import -window root '$out/hint.png'
    xdotool mousemove 650 350 click 1
    sleep 0.5
    xdotool key F1
    sleep 1
    import -window \$(xdotool search --name 'zeroset help' | head -1) '$out/help.png'
    kill %1
"

# The view made large beside the panel, \"Fit picture to window\" chosen in
# its menu (fourth entry from the bottom), then Start.
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "
    cd '$work'
    '$program' &
    sleep 2
    xdotool windowsize \$(xdotool search --name 'Hide of Edges' | head -1) 1180 880
    sleep 1
    xdotool mousemove 900 500 click 3
    sleep 0.7
    xdotool key Up Up Up Up Return
    sleep 0.5
    xdotool mousemove 327 122 click 1
    sleep 4
    import -window root '$out/fit.png'
    kill %1
"
echo "wrote $out/default.png, $out/windows.png, $out/panel.png, $out/menu.png, $out/hint.png," \
    "$out/help.png and $out/fit.png"
