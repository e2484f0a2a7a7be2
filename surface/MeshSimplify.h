// A coarser mesh of the same surface, for a picture that must follow the
// mouse: the vertices are clustered on a uniform grid of cells and the
// triangles remapped, without sampling anything again.
#pragma once

#include "surface/Mesh.h"

#include <cstddef>

namespace zeroset {

// The most cells SimplifyMesh takes along an axis: a cell's three
// coordinates must pack into one 64-bit key.
inline constexpr int MaxSimplifyCells = 1 << 20;

// Clusters the vertices of mesh on a grid of cubic cells over its bounding
// box, cellsPerAxis cells (taken within 1 .. MaxSimplifyCells) along its
// longest side and as many of the same size as the other sides need:
//  - each occupied cell becomes one vertex, the mean of the vertices in it
//    (and, when mesh has normals, the mean of theirs, made unit length again
//    or left zero), so a vertex never leaves its cell;
//  - each triangle takes its corners' cells in the same cyclic order (it may
//    start at another corner), so it keeps facing the side it faced;
//  - a triangle whose corners fall into fewer than three cells goes, as does
//    one whose new corners lie on one line, and one with the same corners in
//    the same cyclic order as a triangle kept before it;
//  - a vertex that is not finite has no cell, and its triangles go;
//  - only vertices some kept triangle uses stay.
// The result depends on the input alone: vertices in the order of their
// cells' first vertex, triangles in their input order.
TMesh SimplifyMesh(const TMesh& mesh, int cellsPerAxis);

// A coarser mesh of at most maxTriangles triangles: mesh itself when it has
// no more than that; else SimplifyMesh with a cell count estimated from the
// mesh's area to give about four fifths of maxTriangles, and fewer cells as
// long as that gives too many.
TMesh SimplifyMeshTo(const TMesh& mesh, std::size_t maxTriangles);

} // namespace zeroset
