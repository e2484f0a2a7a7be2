#include "surface/MeshCases.h"

#include "surface/CaseTable.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>

namespace zeroset {
namespace {

bool Positive(int index, int corner) {
    return ((index >> corner) & 1) != 0;
}

bool Crossing(int index, int edge) {
    const TMeshEdge e = MeshEdges[static_cast<std::size_t>(edge)];
    return Positive(index, e.from) != Positive(index, e.to);
}

// The segments of an entry that lie in face f: consecutive loop edges that
// both belong to f, as (from, to) edges.
std::set<std::pair<int, int>> SegmentsOnFace(const TMeshCase& entry, int face) {
    std::set<std::pair<int, int>> segments;
    for (int l = 0; l < entry.loopCount; ++l) {
        const TMeshLoop& loop = entry.loops[static_cast<std::size_t>(l)];
        for (int p = 0; p < loop.count; ++p) {
            const int a = entry.edges[static_cast<std::size_t>(loop.first + p)];
            const int b = entry.edges[static_cast<std::size_t>(loop.first + (p + 1) % loop.count)];
            const unsigned bit = 1U << face;
            if ((MeshEdgeFaces[static_cast<std::size_t>(a)] & bit) != 0 &&
                (MeshEdgeFaces[static_cast<std::size_t>(b)] & bit) != 0) {
                segments.insert({a, b});
            }
        }
    }
    return segments;
}

TEST(MeshCases, LoopsVisitEachCrossingEdgeOnceAlongFaces) {
    for (int index = 0; index < 256; ++index) {
        const TMeshCase& entry = MeshCases[static_cast<std::size_t>(index)];
        std::vector<int> visited;
        int triangles = 0;
        for (int l = 0; l < entry.loopCount; ++l) {
            const TMeshLoop& loop = entry.loops[static_cast<std::size_t>(l)];
            ASSERT_GE(loop.count, 3) << index;
            EXPECT_EQ(loop.firstTriangle, triangles) << index;
            triangles += loop.count - 2;
            for (int p = 0; p < loop.count; ++p) {
                const int a = entry.edges[static_cast<std::size_t>(loop.first + p)];
                const int b =
                    entry.edges[static_cast<std::size_t>(loop.first + (p + 1) % loop.count)];
                visited.push_back(a);
                // Each step of a loop runs inside one face of the cell.
                EXPECT_NE(MeshEdgeFaces[static_cast<std::size_t>(a)] &
                              MeshEdgeFaces[static_cast<std::size_t>(b)],
                          0)
                    << index;
            }
        }
        EXPECT_EQ(entry.triangleCount, triangles) << index;
        std::sort(visited.begin(), visited.end());
        std::vector<int> crossing;
        for (int e = 0; e < 12; ++e) {
            if (Crossing(index, e)) {
                crossing.push_back(e);
            }
        }
        EXPECT_EQ(visited, crossing) << index;
    }
}

// Two cells side by side along an axis: every case of the one and every case
// of the other that agree on the shared face cut it with the same segments,
// run in opposite directions. So the cut surface has no hole there and
// each of its sides is used once each way.
TEST(MeshCases, NeighboursCutTheirSharedFaceTheSameWayReversed) {
    // The face of the lower cell at coordinate 1 along axis a, and the face
    // of the upper cell at 0: indices into MeshFaces.
    const std::array<std::pair<int, int>, 3> shared{{{5, 4}, {3, 2}, {1, 0}}};
    for (int axis = 0; axis < 3; ++axis) {
        const auto [upperFace, lowerFace] = shared[static_cast<std::size_t>(axis)];
        // Corner c of the lower cell at coordinate 1 is corner `across[c]` of
        // the upper cell, at coordinate 0.
        std::array<int, 8> across{};
        for (int c = 0; c < 8; ++c) {
            const TCornerOffset o = CornerOffsets[static_cast<std::size_t>(c)];
            int d[3] = {o.di, o.dj, o.dk};
            if (d[axis] == 1) {
                d[axis] = 0;
                for (int m = 0; m < 8; ++m) {
                    const TCornerOffset q = CornerOffsets[static_cast<std::size_t>(m)];
                    if (q.di == d[0] && q.dj == d[1] && q.dk == d[2]) {
                        across[static_cast<std::size_t>(c)] = m;
                    }
                }
            }
        }
        const auto edgeAcross = [&](int edge) {
            const TMeshEdge e = MeshEdges[static_cast<std::size_t>(edge)];
            const int a = across[e.from];
            const int b = across[e.to];
            for (int m = 0; m < 12; ++m) {
                const TMeshEdge f = MeshEdges[static_cast<std::size_t>(m)];
                if ((f.from == a && f.to == b) || (f.from == b && f.to == a)) {
                    return m;
                }
            }
            return -1;
        };
        for (int lower = 0; lower < 256; ++lower) {
            for (int upper = 0; upper < 256; ++upper) {
                bool agree = true;
                for (const std::uint8_t c : MeshFaces[static_cast<std::size_t>(upperFace)]) {
                    agree = agree && Positive(lower, c) == Positive(upper, across[c]);
                }
                if (!agree) {
                    continue;
                }
                std::set<std::pair<int, int>> mirrored;
                for (const auto& [a, b] :
                     SegmentsOnFace(MeshCases[static_cast<std::size_t>(lower)], upperFace)) {
                    mirrored.insert({edgeAcross(b), edgeAcross(a)});
                }
                ASSERT_EQ(mirrored,
                          SegmentsOnFace(MeshCases[static_cast<std::size_t>(upper)], lowerFace))
                    << "axis " << axis << ", cases " << lower << " and " << upper;
            }
        }
    }
}

// With one corner on its own, the single triangle's normal, taken at the
// edges' midpoints, points toward the positive side.
TEST(MeshCases, TrianglesFaceThePositiveSide) {
    const auto midpoint = [](int edge) {
        const TMeshEdge e = MeshEdges[static_cast<std::size_t>(edge)];
        const TCornerOffset a = CornerOffsets[e.from];
        const TCornerOffset b = CornerOffsets[e.to];
        return std::array<double, 3>{(a.di + b.di) / 2.0, (a.dj + b.dj) / 2.0, (a.dk + b.dk) / 2.0};
    };
    for (int corner = 0; corner < 8; ++corner) {
        for (const bool alone : {true, false}) {
            const int index = alone ? 1 << corner : 255 ^ (1 << corner);
            const TMeshCase& entry = MeshCases[static_cast<std::size_t>(index)];
            ASSERT_EQ(entry.triangleCount, 1) << index;
            const auto p = midpoint(entry.triangles[0][0]);
            const auto q = midpoint(entry.triangles[0][1]);
            const auto r = midpoint(entry.triangles[0][2]);
            const std::array<double, 3> u{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            const std::array<double, 3> v{r[0] - p[0], r[1] - p[1], r[2] - p[2]};
            const std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                          u[0] * v[1] - u[1] * v[0]};
            const TCornerOffset c = CornerOffsets[static_cast<std::size_t>(corner)];
            // From the triangle toward the lone corner.
            const std::array<double, 3> out{c.di - p[0], c.dj - p[1], c.dk - p[2]};
            const double toward = n[0] * out[0] + n[1] * out[1] + n[2] * out[2];
            EXPECT_EQ(toward > 0, alone) << index;
        }
    }
}

} // namespace
} // namespace zeroset
