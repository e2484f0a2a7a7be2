// How the mesh cuts one grid cell: closed, oriented loops on the cell's
// boundary for each way its corners can be positive, and their triangles.
//
// Unlike the picture's CaseTable, these entries are derived from one rule per
// face, so two cells that share a face always cut it the same way and the
// mesh has no holes: on a face, each run of positive corners (taken around
// the face) is cut off by one segment, from the crossing where the run ends to
// the crossing where it begins. A face whose positive corners lie diagonally
// opposite so gets two segments that keep the positive corners apart.
#pragma once

#include <array>
#include <cstdint>

namespace zeroset {

// The twelve edges of a cell, each from its lower corner to its upper one
// along an axis (corners numbered as in CaseTable.h: 0 to 3 around the lower
// face, c + 4 above c). Edges 0-3 run along x, 4-7 along y, 8-11 along z.
struct TMeshEdge {
    std::uint8_t from = 0;
    std::uint8_t to = 0;
};
inline constexpr std::array<TMeshEdge, 12> MeshEdges{{
    {0, 1}, // x at (y, z) = (0, 0)
    {3, 2}, // x at (1, 0)
    {4, 5}, // x at (0, 1)
    {7, 6}, // x at (1, 1)
    {0, 3}, // y at (x, z) = (0, 0)
    {1, 2}, // y at (1, 0)
    {4, 7}, // y at (0, 1)
    {5, 6}, // y at (1, 1)
    {0, 4}, // z at (x, y) = (0, 0)
    {1, 5}, // z at (1, 0)
    {3, 7}, // z at (0, 1)
    {2, 6}, // z at (1, 1)
}};

// The six faces, each as its corners counter-clockwise seen from outside the
// cell: z = 0, z = 1, y = 0, y = 1, x = 0, x = 1.
inline constexpr std::array<std::array<std::uint8_t, 4>, 6> MeshFaces{{
    {0, 3, 2, 1},
    {4, 5, 6, 7},
    {0, 1, 5, 4},
    {3, 7, 6, 2},
    {0, 4, 7, 3},
    {1, 2, 6, 5},
}};

inline constexpr int MaxMeshLoops = 4;
inline constexpr int MaxMeshCaseTriangles = 5;

// One loop of an entry: edges[first .. first + count) of the entry, in order.
// Its triangles are triangles[firstTriangle .. firstTriangle + count - 2).
struct TMeshLoop {
    std::uint8_t first = 0;
    std::uint8_t count = 0;
    std::uint8_t firstTriangle = 0;
};

// The cut of a cell whose positive corners (value > 0) are the bits of the
// index. Each loop visits each edge whose corners differ in sign once, and
// runs counter-clockwise seen from the positive side, so every triangle,
// (v0, v1, v2) with normal (v1 - v0) x (v2 - v0), points toward increasing F.
// A loop's triangles are a fan from one of its vertices, chosen so that no
// fan diagonal joins two edges of one face: such a diagonal would lie in the
// face, where the neighbour's cell could draw the same one.
struct TMeshCase {
    std::uint8_t loopCount = 0;
    std::uint8_t triangleCount = 0;
    std::array<TMeshLoop, MaxMeshLoops> loops{};
    std::array<std::uint8_t, 12> edges{};
    std::array<std::array<std::uint8_t, 3>, MaxMeshCaseTriangles> triangles{};
};

extern const std::array<TMeshCase, 256> MeshCases;

// The faces (bit f for MeshFaces[f]) that hold an edge, and a corner.
extern const std::array<std::uint8_t, 12> MeshEdgeFaces;
extern const std::array<std::uint8_t, 8> MeshCornerFaces;

} // namespace zeroset
