// How the sides of a mesh's triangles pair up, for a summary of a mesh.
#pragma once

#include "surface/Mesh.h"

#include <cstdint>

namespace zeroset {

// Counts of directed sides (a, b), each distinct side once.
struct TMeshSides {
    // Sides whose reverse (b, a) no triangle has: the open boundary.
    std::uint64_t open = 0;
    // Sides used a different number of times than their reverse, which
    // has some use: a fault of the mesh (BuildMesh makes none).
    std::uint64_t unbalanced = 0;
    // Sides used as often as their reverse, but more than once (where
    // sheets of the zero set cross along a line of nodes).
    std::uint64_t repeated = 0;

    // Every side matched by its reverse: the mesh bounds a solid.
    bool Closed() const noexcept { return open == 0 && unbalanced == 0; }
};

// Reads the triangles (and the number of vertices). Uses about 14 bytes a
// triangle for an index of the sides leaving each vertex; allocates nothing
// per side.
TMeshSides CountMeshSides(const TMesh& mesh);

} // namespace zeroset
