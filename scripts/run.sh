#!/usr/bin/env bash
# Starts zeroset with its two windows; without a display, draws the default
# surface headless instead and says where the picture went.
set -euo pipefail
program=$1
shift
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "zeroset: no display found; drawing the default surface without windows." >&2
    "$program" --render --stats
    echo "zeroset: the picture is in $(pwd)/obr.bmp" >&2
    exit 0
fi
exec "$program" "$@"
