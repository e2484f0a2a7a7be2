#!/usr/bin/env bash
# Our mesh extraction and whole mesh job side by side with VTK's
# vtkFlyingEdges3D and scikit-image's marching_cubes, on the same samples, as
# medians and ratios (ours/peer). Needs a Release build with benchmarks and the
# peers (scripts/install-deps.sh --bench):
#   bench/compare-mesh.sh [BUILD_DIR] [--runs R] [--nodal-points N ...] [--surfaces NAME ...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
[[ $# -gt 0 ]] && shift
tool=$build/bench/MeshCompare
if [[ ! -x $tool ]]; then
    echo "compare-mesh: build $tool first (cmake --build $build --target MeshCompare)" >&2
    exit 1
fi
# The Debian peers live in the system's Python, whatever python3 comes first.
exec /usr/bin/python3 "$here/compare_mesh.py" --tool "$tool" "$@"
