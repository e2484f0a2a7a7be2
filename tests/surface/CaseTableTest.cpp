/*
 * Checks the triangle table for all 256 sign patterns of a cell's eight corners, mostly from
 * geometry rather than against a second copy of the table. The helpers turn a case number into
 * corner signs and a table vertex into a cell edge, which the tests look up in the hand-written
 * lists of edges and faces. Together the tests cover complement symmetry, vertex placement, gaps
 * between triangles, overall counts, the order of corners within a vertex, and one entry spelled
 * out in full.
 */
#include "surface/CaseTable.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace zeroset {
namespace {

// The twelve edges of a cell, lower corner first.
const std::set<std::pair<int, int>> CellEdges = {
    {0, 1}, {1, 2}, {2, 3}, {0, 3}, {4, 5}, {5, 6}, {6, 7}, {4, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

// The six faces of a cell as corner sets.
const std::vector<std::set<int>> CellFaces = {
    {0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5}, {1, 2, 5, 6}, {2, 3, 6, 7}, {0, 3, 4, 7},
};

// CellEdges lists the lower corner first, so a vertex stored as 3-2 has to become {2, 3} before it
// can be found there.
std::pair<int, int> Unordered(TCellEdge edge) {
    return {std::min(edge.a, edge.b), std::max(edge.a, edge.b)};
}

// Bit number corner of the case holds the sign: case 6 is binary 110, so corners 1 and 2 are
// positive and the other six are not.
bool Positive(int caseIndex, int corner) {
    return (caseIndex >> corner & 1) != 0;
}

bool ChangesSign(int caseIndex, std::pair<int, int> edge) {
    return Positive(caseIndex, edge.first) != Positive(caseIndex, edge.second);
}

// True when both edges lie in one face of the cell, so the side of a triangle
// joining points on them lies in that face.
bool InOneFace(std::pair<int, int> e1, std::pair<int, int> e2) {
    // Edges 0-1 and 1-2 share the face {0, 1, 2, 3}; no face holds all of 0, 1, 5 and 6, so a side
    // from 0-1 to 5-6 runs through the cell's interior.
    return std::any_of(CellFaces.begin(), CellFaces.end(), [&](const std::set<int>& face) {
        return face.count(e1.first) && face.count(e1.second) && face.count(e2.first) &&
               face.count(e2.second);
    });
}

TEST(CaseTable, CaseAndComplementShareTheirEntry) {
    for (int n = 0; n < 256; ++n) {
        // 255 - n flips all eight signs, as 58 becomes 197, and leaves the set of sign-changing
        // edges the same.
        EXPECT_EQ(CaseTable[static_cast<std::size_t>(n)],
                  CaseTable[static_cast<std::size_t>(255 - n)])
            << "case " << n;
    }
    EXPECT_EQ(CaseTable[0].count, 0);
    EXPECT_EQ(CaseTable[255].count, 0);
}

TEST(CaseTable, VerticesAreExactlyTheSignChangingEdges) {
    for (int n = 0; n < 256; ++n) {
        const TCaseEntry& entry = CaseTable[static_cast<std::size_t>(n)];
        std::set<std::pair<int, int>> covered;
        for (int t = 0; t < entry.count; ++t) {
            for (TCellEdge vertex : entry.triangles[static_cast<std::size_t>(t)].vertices) {
                const auto edge = Unordered(vertex);
                ASSERT_TRUE(CellEdges.count(edge)) << "case " << n << ": " << int{vertex.a} << "-"
                                                   << int{vertex.b} << " is no cell edge";
                EXPECT_TRUE(ChangesSign(n, edge))
                    << "case " << n << ": vertex on " << edge.first << "-" << edge.second;
                covered.insert(edge);
            }
        }
        // The loop above shows that no vertex lies off a sign change; this one shows that no sign
        // change is left without a vertex.
        for (const auto& edge : CellEdges) {
            if (ChangesSign(n, edge)) {
                EXPECT_TRUE(covered.count(edge))
                    << "case " << n << ": no vertex on " << edge.first << "-" << edge.second;
            }
        }
    }
}

TEST(CaseTable, InnerSidesAreSharedByExactlyTwoTriangles) {
    for (int n = 0; n < 256; ++n) {
        const TCaseEntry& entry = CaseTable[static_cast<std::size_t>(n)];
        std::map<std::set<std::pair<int, int>>, int> innerSides;
        for (int t = 0; t < entry.count; ++t) {
            const auto& v = entry.triangles[static_cast<std::size_t>(t)].vertices;
            for (int s = 0; s < 3; ++s) {
                const auto e1 = Unordered(v[static_cast<std::size_t>(s)]);
                const auto e2 = Unordered(v[static_cast<std::size_t>((s + 1) % 3)]);
                ASSERT_NE(e1, e2) << "case " << n << ": degenerate triangle";
                // Sides within a face are skipped because they may border the surface inside this
                // cell. An inner side used once would leave a gap. The key is a set, so
                // neighbouring triangles may run along the side in opposite directions.
                if (!InOneFace(e1, e2)) {
                    ++innerSides[{e1, e2}];
                }
            }
        }
        for (const auto& [side, uses] : innerSides) {
            EXPECT_EQ(uses, 2) << "case " << n << ": an inner side is used " << uses << " times";
        }
    }
}

TEST(CaseTable, TriangleCounts) {
    std::map<int, int> casesWithCount;
    std::set<std::vector<int>> distinct;
    int distinctTriangles = 0;
    for (int n = 0; n < 256; ++n) {
        const TCaseEntry& entry = CaseTable[static_cast<std::size_t>(n)];
        ++casesWithCount[entry.count];
        std::vector<int> key;
        for (int t = 0; t < entry.count; ++t) {
            for (TCellEdge vertex : entry.triangles[static_cast<std::size_t>(t)].vertices) {
                // Corners are 0 to 7, so each ordered pair gets its own number: 2-3 gives 19 and
                // 3-2 gives 26. The key therefore also tells entries apart by vertex and triangle
                // order.
                key.push_back(vertex.a * 8 + vertex.b);
            }
        }
        if (entry.count > 0 && distinct.insert(key).second) {
            distinctTriangles += entry.count;
        }
    }
    EXPECT_EQ(casesWithCount, (std::map<int, int>{{0, 2}, {1, 16}, {2, 62}, {3, 112}, {4, 64}}));
    // The 254 cases with triangles form 127 complementary pairs, so no two pairs share an entry.
    // The counts above add up to 732 triangles over all cases, half of which is 366.
    EXPECT_EQ(distinct.size(), 127u);
    EXPECT_EQ(distinctTriangles, 366);
}

TEST(CaseTable, PairsNameTheirLowerCornerFirstSaveThreeTwo) {
    for (int n = 0; n < 256; ++n) {
        const TCaseEntry& entry = CaseTable[static_cast<std::size_t>(n)];
        // Two complementary pairs, 6 with 249 and 9 with 246.
        const bool threeTwoCase = n == 6 || n == 9 || n == 246 || n == 249;
        bool sawThreeTwo = false;
        for (int t = 0; t < entry.count; ++t) {
            for (TCellEdge vertex : entry.triangles[static_cast<std::size_t>(t)].vertices) {
                if (vertex.a > vertex.b) {
                    EXPECT_TRUE(threeTwoCase && vertex.a == 3 && vertex.b == 2)
                        << "case " << n << ": " << int{vertex.a} << "-" << int{vertex.b};
                    sawThreeTwo = true;
                }
            }
        }
        // Works in both directions: these four cases must hold 3-2, so rewriting it as 2-3 fails
        // here even though the edge is the same.
        EXPECT_EQ(sawThreeTwo, threeTwoCase) << "case " << n;
    }
}

// Cases 58 and 197 hold two triangles of our own choosing after the two
// every entry of theirs starts with.
TEST(CaseTable, CaseFiftyEightIsCompleted) {
    const TCaseEntry expected{
        4,
        {{
            {{{{0, 1}, {1, 2}, {5, 6}}}},
            {{{{0, 1}, {0, 4}, {5, 6}}}},
            {{{{0, 4}, {4, 7}, {5, 6}}}},
            {{{{0, 3}, {3, 7}, {2, 3}}}},
        }},
    };
    // Equality covers the order of triangles and vertices too, which the geometric tests above
    // leave open.
    EXPECT_EQ(CaseTable[58], expected);
    EXPECT_EQ(CaseTable[197], expected);
}

} // namespace
} // namespace zeroset
