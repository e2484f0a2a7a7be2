#!/usr/bin/env bash
# Installs the Debian packages zeroset needs to build, run and test, when any
# of them is missing. A fast no-op when everything is there.
#   scripts/install-deps.sh          build, run and test
#   scripts/install-deps.sh --bench  also the optional benchmark peers
set -euo pipefail

packages=(
    g++ cmake ninja-build make
    qt6-base-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    admesh libtinyobjloader-dev
    clang libclang-rt-14-dev llvm
    xvfb xauth fonts-dejavu-core fonts-liberation
    qt6-svg-dev librsvg2-bin
    help2man lintian desktop-file-utils dpkg-dev fakeroot python3-pil
)
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(libmuparser-dev valgrind)
    packages+=(python3-vtk9 python3-skimage)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
        echo "zeroset: missing packages (${missing[*]}); run this script as root." >&2
        exit 1
    fi
    sudo=(sudo)
fi
echo "zeroset: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
