#!/usr/bin/python3
"""Renders a mesh file written by `zeroset --mesh` (STL, OBJ or PLY) to a PNG,
off screen, with VTK (Debian's python3-vtk9): the kind of picture the README
shows of an exported mesh.

    scripts/render-mesh.py MESH PNG [--size 800x600] [--azimuth 35] [--elevation 25]

The mesh is drawn as it is read, flat-shaded, each triangle lit by the normal
of its own corners' order (so a wrongly oriented triangle shows dark from the
outside: the picture is also a check). Where no display is available, run it
under xvfb-run.
"""

import argparse
import os
import sys

import vtk


def reader_for(path):
    extension = os.path.splitext(path)[1].lower()
    readers = {".stl": vtk.vtkSTLReader, ".obj": vtk.vtkOBJReader, ".ply": vtk.vtkPLYReader}
    if extension not in readers:
        sys.exit(f"render-mesh: {path}: not .stl, .obj or .ply")
    reader = readers[extension]()
    reader.SetFileName(path)
    return reader


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mesh")
    parser.add_argument("png")
    parser.add_argument("--size", default="800x600")
    parser.add_argument("--azimuth", type=float, default=35.0)
    parser.add_argument("--elevation", type=float, default=25.0)
    args = parser.parse_args()
    width, height = (int(n) for n in args.size.split("x"))

    reader = reader_for(args.mesh)
    reader.Update()
    if reader.GetOutput().GetNumberOfCells() == 0:
        sys.exit(f"render-mesh: {args.mesh}: no triangles read")

    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputConnection(reader.GetOutputPort())
    mapper.ScalarVisibilityOff()
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    surface = actor.GetProperty()
    surface.SetInterpolationToFlat()
    surface.SetColor(0.85, 0.62, 0.25)
    surface.SetSpecular(0.25)
    surface.SetSpecularPower(20)
    # The inside (the back of each triangle) in another colour.
    back = vtk.vtkProperty()
    back.SetColor(0.35, 0.45, 0.7)
    actor.SetBackfaceProperty(back)

    renderer = vtk.vtkRenderer()
    renderer.AddActor(actor)
    renderer.SetBackground(1.0, 1.0, 1.0)
    renderer.ResetCamera()
    camera = renderer.GetActiveCamera()
    camera.Azimuth(args.azimuth)
    camera.Elevation(args.elevation)
    camera.OrthogonalizeViewUp()
    renderer.ResetCamera()
    camera.Zoom(1.0)

    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.AddRenderer(renderer)
    window.SetSize(width, height)
    window.SetMultiSamples(8)
    window.Render()

    grab = vtk.vtkWindowToImageFilter()
    grab.SetInput(window)
    grab.ReadFrontBufferOff()
    grab.Update()
    writer = vtk.vtkPNGWriter()
    writer.SetFileName(args.png)
    writer.SetInputConnection(grab.GetOutputPort())
    writer.Write()
    print(f"{args.png}: {width}x{height}, {reader.GetOutput().GetNumberOfCells()} triangles")


if __name__ == "__main__":
    main()
