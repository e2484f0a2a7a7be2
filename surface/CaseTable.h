// The marching-cubes case table of zeroset: for each way the eight corners of a
// cell can be positive or not, the triangles that the cell adds, in order.
#pragma once

#include <array>
#include <cstdint>

namespace zeroset {

// The corners of cell (i, j, k) as offsets from its corner 0: corners 0 to 3 go
// around the lower face, 4 to 7 around the upper face in the same sense, and
// corner c + 4 lies above corner c. Corner c contributes bit 2^c to CaseIndex.
struct TCornerOffset {
    int di = 0;
    int dj = 0;
    int dk = 0;
};
inline constexpr std::array<TCornerOffset, 8> CornerOffsets{{
    {0, 0, 0},
    {1, 0, 0},
    {1, 1, 0},
    {0, 1, 0},
    {0, 0, 1},
    {1, 0, 1},
    {1, 1, 1},
    {0, 1, 1},
}};

// A cell edge as a table entry names it: first corner a, second corner b. The
// order matters: EdgePoint puts the vertex on corner a when the two values are
// almost equal.
struct TCellEdge {
    std::uint8_t a = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(const TCellEdge&, const TCellEdge&) = default;
};

// One triangle of an entry: its three vertices, each on an edge, in order.
struct TCaseTriangle {
    std::array<TCellEdge, 3> vertices{};

    friend constexpr bool operator==(const TCaseTriangle&, const TCaseTriangle&) = default;
};

inline constexpr int MaxTrianglesPerCase = 4;

// The triangles of one case, the first count of them in use (the rest zero).
struct TCaseEntry {
    std::uint8_t count = 0;
    std::array<TCaseTriangle, MaxTrianglesPerCase> triangles{};

    friend constexpr bool operator==(const TCaseEntry&, const TCaseEntry&) = default;
};

// Indexed by CaseIndex. Case n and case 255 - n hold the same entry.
extern const std::array<TCaseEntry, 256> CaseTable;

} // namespace zeroset
