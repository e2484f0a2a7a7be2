#!/usr/bin/python3
"""Our mesh extraction side by side with VTK's vtkFlyingEdges3D and
scikit-image's marching_cubes, on the very same samples, as medians and ratios.
Needs a Release build with benchmarks and the peers (scripts/install-deps.sh
--bench), and runs in the system's Python, where Debian puts the peers:

  bench/compare-mesh.py [BUILD_DIR] [--runs R] [--nodal-points N ...] [--surfaces NAME ...]

For each surface and nodal count the MeshCompare program of BUILD_DIR (build
beside bench/ when not given) samples the field, stores the samples as a raw
file and times our extraction and our whole job; this script reads the same
samples and times the peers:

  extraction   the zero set of the stored samples; VTK with one thread (its
               Sequential backend) and with two (its TBB backend), normals,
               gradients and scalars off; scikit-image (one thread; it always
               computes normals as well)
  whole job    sampling, extraction and a binary STL file. The peers sample
               with numpy, plane by plane; VTK writes with vtkSTLWriter, the
               scikit-image mesh is written by numpy as binary STL.

Each figure is a median of wall-clock time and of the process's CPU time (all
its threads): on a machine that other work shares, CPU time is the fairer figure
for one thread, wall time the one that shows what two threads gain. Per cell
figures divide by the cells of the grid; "ours/peer" below 1 means we are faster.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import skimage
import vtk
from skimage.measure import marching_cubes
from vtkmodules.util import numpy_support
from vtkmodules.vtkCommonCore import vtkSMPTools

DEFAULT = ("81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)"
           "+126*(x*y+x*z+y*z)-9*(x^2+y^2+z^2)-9*x-9*y-9*z+1")
SURFACES = {"default": DEFAULT, "sphere": "x^2+y^2+z^2-0.5"}


def median_ms(runs, work):
    """Medians of wall-clock and process CPU time (all threads), in ms."""
    wall = []
    cpu = []
    work()  # once untimed, as MeshCompare does
    for _ in range(runs):
        start = time.perf_counter()
        cpu_start = time.process_time()
        work()
        cpu.append(1000.0 * (time.process_time() - cpu_start))
        wall.append(1000.0 * (time.perf_counter() - start))
    return statistics.median(wall), statistics.median(cpu)


def image_of(volume, info):
    """The samples as VTK image data. VTK's fastest axis is its x; ours is y,
    so VTK sees the grid as (y, x, z): the same cells, the mesh mirrored."""
    image = vtk.vtkImageData()
    image.SetDimensions(info["ny"], info["nx"], info["nz"])
    image.SetSpacing(info["h"], info["h"], info["h"])
    image.SetOrigin(info["y0"], info["x0"], info["z0"])
    array = numpy_support.numpy_to_vtk(volume.ravel(), deep=False)
    image.GetPointData().SetScalars(array)
    return image, array


def flying_edges(image):
    contour = vtk.vtkFlyingEdges3D()
    contour.SetInputData(image)
    contour.SetValue(0, 0.0)
    contour.ComputeNormalsOff()
    contour.ComputeGradientsOff()
    contour.ComputeScalarsOff()
    return contour


def use_vtk_threads(threads):
    if threads == 1:
        vtkSMPTools.SetBackend("Sequential")
    else:
        vtkSMPTools.SetBackend("TBB")
        vtkSMPTools.Initialize(threads)


def sample_numpy(formula, info):
    """The field sampled with numpy, one z plane at a time, in our layout."""
    expression = formula.replace("^", "**")
    xs = info["x0"] + info["h"] * np.arange(info["nx"])
    ys = info["y0"] + info["h"] * np.arange(info["ny"])
    x = xs[:, None]
    y = ys[None, :]
    volume = np.empty((info["nz"], info["nx"], info["ny"]))
    for k in range(info["nz"]):
        z = info["z0"] + info["h"] * k
        volume[k] = eval(expression, {"x": x, "y": y, "z": z})  # the benchmark's own formula
    return volume


def write_stl(path, vertices, faces):
    """Binary STL of an indexed mesh, with numpy."""
    corners = vertices[faces].astype(np.float32)
    normals = np.cross(corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0])
    lengths = np.linalg.norm(normals, axis=1)
    normals /= np.where(lengths > 0, lengths, 1)[:, None]
    record = np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
    facets = np.zeros(len(faces), dtype=record)
    facets["n"] = normals
    facets["v"] = corners
    with open(path, "wb") as out:
        out.write(b"compare-mesh".ljust(80, b" "))
        out.write(np.uint32(len(faces)).tobytes())
        facets.tofile(out)


def run_case(args, name, formula, nodal_points, scratch):
    samples = os.path.join(scratch, "samples.raw")
    stl = os.path.join(scratch, "ours.stl")
    ours = json.loads(subprocess.run(
        [args.tool, "--formula", formula, "--nodal-points", str(nodal_points),
         "--runs", str(args.runs), "--samples", samples, "--stl", stl],
        check=True, capture_output=True, text=True).stdout)
    volume = np.fromfile(samples, dtype="<f8").reshape(ours["nz"], ours["nx"], ours["ny"])
    os.remove(samples)
    cells = (ours["nx"] - 1) * (ours["ny"] - 1) * (ours["nz"] - 1)
    image, keep = image_of(volume, ours)

    rows = []
    triangles = {}

    def add(what, ours_ms, peer, peer_ms):
        rows.append((what, ours_ms, peer, peer_ms))

    # Extraction of the stored samples.
    vtk_extract_ms = {}
    for threads in (1, 2):
        use_vtk_threads(threads)
        contour = flying_edges(image)

        def extract():
            contour.Modified()
            contour.Update()

        ms = median_ms(args.runs, extract)
        vtk_extract_ms[threads] = ms
        triangles["vtk"] = contour.GetOutput().GetNumberOfCells()
        add(f"extraction, {threads} thread{'s' if threads > 1 else ''}",
            ours[f"extract_{threads}"], "vtkFlyingEdges3D", ms)
    result = {}

    def skimage_extract():
        result["mesh"] = marching_cubes(volume, 0.0, spacing=(ours["h"],) * 3)

    ms = median_ms(args.runs, skimage_extract)
    triangles["skimage"] = len(result["mesh"][1])
    add("extraction, 1 thread", ours["extract_1"], "skimage marching_cubes", ms)
    add("extraction, 2 threads", ours["extract_2"], "skimage marching_cubes", ms)
    del result["mesh"]

    # The whole job: sampling, extraction, binary STL.
    peer_stl = os.path.join(scratch, "peer.stl")
    for threads in (1, 2):
        use_vtk_threads(threads)

        def vtk_job():
            sampled = sample_numpy(formula, ours)
            sampled_image, sampled_keep = image_of(sampled, ours)
            contour = flying_edges(sampled_image)
            writer = vtk.vtkSTLWriter()
            writer.SetInputConnection(contour.GetOutputPort())
            writer.SetFileTypeToBinary()
            writer.SetFileName(peer_stl)
            writer.Write()
            del sampled_keep

        add(f"whole job, {threads} thread{'s' if threads > 1 else ''}",
            ours[f"job_{threads}"], "numpy + vtkFlyingEdges3D + vtkSTLWriter",
            median_ms(args.runs, vtk_job))

    def skimage_job():
        sampled = sample_numpy(formula, ours)
        vertices, faces, _, _ = marching_cubes(sampled, 0.0, spacing=(ours["h"],) * 3)
        write_stl(peer_stl, vertices, faces)

    add("whole job, 1 thread", ours["job_1"], "numpy + skimage marching_cubes + STL",
        median_ms(args.runs, skimage_job))
    # Our whole job, pruned sampling, against the peer's extraction alone; and
    # the dense sampling's job against the pruned one.
    add("whole job, 1 thread", ours["job_1"], "vtkFlyingEdges3D extraction alone",
        vtk_extract_ms[1])
    for threads in (1, 2):
        add(f"whole job, {threads} thread{'s' if threads > 1 else ''}", ours[f"job_{threads}"],
            "ours with --sampling dense", ours[f"dense_{threads}"])
    for path in (stl, peer_stl):
        if os.path.exists(path):
            os.remove(path)
    del keep

    print(f"\n{name}, {nodal_points} nodal points: {ours['nx']}x{ours['ny']}x{ours['nz']} "
          f"nodes, {cells} cells; triangles: ours {ours['triangles']}, "
          f"VTK {triangles['vtk']}, scikit-image {triangles['skimage']}")
    print(f"  {'what':<22} {'peer':<41} {'ours ms':>9} {'peer ms':>9} {'ours/peer':>9}  "
          f"{'ours CPU':>9} {'peer CPU':>9} {'ours/peer':>9}  {'ours':>6} {'peer':>6}")
    print(f"  {'':<22} {'':<41} {'wall':>9} {'wall':>9} {'wall':>9}  {'ms':>9} {'ms':>9} "
          f"{'CPU':>9}  {'ns/cell CPU':>13}")
    for what, (ours_wall, ours_cpu), peer, (peer_wall, peer_cpu) in rows:
        print(f"  {what:<22} {peer:<41} {ours_wall:9.1f} {peer_wall:9.1f} "
              f"{ours_wall / peer_wall:9.2f}  {ours_cpu:9.1f} {peer_cpu:9.1f} "
              f"{ours_cpu / peer_cpu:9.2f}  {1e6 * ours_cpu / cells:6.2f} "
              f"{1e6 * peer_cpu / cells:6.2f}")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                             "build"),
                        help="the build folder that holds bench/MeshCompare")
    parser.add_argument("--runs", type=int, default=5, help="runs per median")
    parser.add_argument("--nodal-points", type=int, nargs="+", default=[201, 501])
    parser.add_argument("--surfaces", nargs="+", default=list(SURFACES), choices=list(SURFACES))
    args = parser.parse_args()
    args.tool = os.path.join(args.build, "bench", "MeshCompare")
    if not os.access(args.tool, os.X_OK):
        sys.exit(f"compare-mesh: build {args.tool} first "
                 f"(cmake --build {args.build} --target MeshCompare)")
    print(f"medians of {args.runs} runs; VTK {vtk.vtkVersion.GetVTKVersion()}, "
          f"scikit-image {skimage.__version__}, numpy {np.__version__}; "
          f"load average {os.getloadavg()[0]:.2f} at the start")
    with tempfile.TemporaryDirectory(prefix="compare-mesh-") as scratch:
        for name in args.surfaces:
            for nodal_points in args.nodal_points:
                run_case(args, name, SURFACES[name], nodal_points, scratch)


if __name__ == "__main__":
    main()
