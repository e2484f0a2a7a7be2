#!/usr/bin/env bash
# Starts zeroset with its two windows, or says why it cannot.
set -euo pipefail
program=$1
shift
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
    echo "zeroset: no display found (DISPLAY and WAYLAND_DISPLAY are unset); the windows cannot open." >&2
    exit 1
fi
exec "$program" "$@"
