#include "surface/MeshCases.h"

#include <stdexcept>

namespace zeroset {

namespace {

constexpr int EdgeOf(int a, int b) {
    for (int e = 0; e < 12; ++e) {
        const TMeshEdge edge = MeshEdges[static_cast<std::size_t>(e)];
        if ((edge.from == a && edge.to == b) || (edge.from == b && edge.to == a)) {
            return e;
        }
    }
    throw std::logic_error("no edge between these corners");
}

constexpr std::array<std::uint8_t, 12> BuildEdgeFaces() {
    std::array<std::uint8_t, 12> faces{};
    for (std::size_t f = 0; f < 6; ++f) {
        for (std::size_t p = 0; p < 4; ++p) {
            const int e = EdgeOf(MeshFaces[f][p], MeshFaces[f][(p + 1) % 4]);
            faces[static_cast<std::size_t>(e)] |= static_cast<std::uint8_t>(1U << f);
        }
    }
    return faces;
}

constexpr std::array<std::uint8_t, 8> BuildCornerFaces() {
    std::array<std::uint8_t, 8> faces{};
    for (std::size_t f = 0; f < 6; ++f) {
        for (const std::uint8_t corner : MeshFaces[f]) {
            faces[corner] |= static_cast<std::uint8_t>(1U << f);
        }
    }
    return faces;
}

constexpr std::array<std::uint8_t, 12> EdgeFaces = BuildEdgeFaces();

// The entry of one case.
constexpr TMeshCase BuildCase(int index) {
    const auto positive = [index](int corner) { return ((index >> corner) & 1) != 0; };

    // Pass 1: the face segments. On each face, a run of positive corners
    // taken counter-clockwise is entered across one edge and left across
    // another; its segment goes from the edge where it is left to the edge
    // where it is entered, so that the positive corners lie on the left seen
    // from outside. Every edge that changes sign is left on one of its two
    // faces and entered on the other, since the two faces go around it in
    // opposite senses: so each such edge starts one segment and ends one.
    std::array<int, 12> next{};
    next.fill(-1);
    for (const auto& face : MeshFaces) {
        for (int p = 0; p < 4; ++p) {
            const int corner = face[static_cast<std::size_t>(p)];
            const int after = face[static_cast<std::size_t>((p + 1) % 4)];
            if (!positive(corner) || positive(after)) {
                continue;
            }
            int q = p;
            while (positive(face[static_cast<std::size_t>((q + 3) % 4)])) {
                q = (q + 3) % 4;
            }
            const int before = face[static_cast<std::size_t>((q + 3) % 4)];
            const int exit = EdgeOf(corner, after);
            if (next[static_cast<std::size_t>(exit)] != -1) {
                throw std::logic_error("an edge starts two segments");
            }
            next[static_cast<std::size_t>(exit)] =
                EdgeOf(before, face[static_cast<std::size_t>(q)]);
        }
    }

    // Pass 2: chain the segments into loops, each starting at its lowest edge.
    TMeshCase entry;
    std::array<bool, 12> visited{};
    int used = 0;
    for (int start = 0; start < 12; ++start) {
        const TMeshEdge edge = MeshEdges[static_cast<std::size_t>(start)];
        const bool crossing = positive(edge.from) != positive(edge.to);
        if (crossing != (next[static_cast<std::size_t>(start)] != -1)) {
            throw std::logic_error("a crossing edge without a segment");
        }
        if (!crossing || visited[static_cast<std::size_t>(start)]) {
            continue;
        }
        if (entry.loopCount == MaxMeshLoops) {
            throw std::logic_error("more loops than MaxMeshLoops");
        }
        TMeshLoop& loop = entry.loops[entry.loopCount++];
        loop.first = static_cast<std::uint8_t>(used);
        for (int e = start; !visited[static_cast<std::size_t>(e)];
             e = next[static_cast<std::size_t>(e)]) {
            visited[static_cast<std::size_t>(e)] = true;
            entry.edges[static_cast<std::size_t>(used++)] = static_cast<std::uint8_t>(e);
        }
        loop.count = static_cast<std::uint8_t>(used - loop.first);
    }

    // Pass 3: a fan per loop from the first vertex whose diagonals all cross
    // the cell's inside. Diagonals that avoid every face join edges that no
    // other cell holds together, so no other triangle can use them.
    for (int l = 0; l < entry.loopCount; ++l) {
        TMeshLoop& loop = entry.loops[static_cast<std::size_t>(l)];
        const int n = loop.count;
        const auto edgeAt = [&](int position) {
            return entry.edges[static_cast<std::size_t>(loop.first + (position % n))];
        };
        int apex = -1;
        for (int r = 0; r < n && apex < 0; ++r) {
            bool inside = true;
            for (int m = 2; m <= n - 2; ++m) {
                if ((EdgeFaces[edgeAt(r)] & EdgeFaces[edgeAt(r + m)]) != 0) {
                    inside = false;
                }
            }
            if (inside) {
                apex = r;
            }
        }
        if (apex < 0) {
            throw std::logic_error("a loop without a fan inside the cell");
        }
        loop.firstTriangle = entry.triangleCount;
        for (int m = 1; m + 1 < n; ++m) {
            if (entry.triangleCount == MaxMeshCaseTriangles) {
                throw std::logic_error("more triangles than MaxMeshCaseTriangles");
            }
            entry.triangles[entry.triangleCount++] = {edgeAt(apex), edgeAt(apex + m),
                                                      edgeAt(apex + m + 1)};
        }
    }
    return entry;
}

constexpr std::array<TMeshCase, 256> BuildCases() {
    std::array<TMeshCase, 256> cases{};
    for (int index = 0; index < 256; ++index) {
        cases[static_cast<std::size_t>(index)] = BuildCase(index);
    }
    return cases;
}

} // namespace

// Built by the compiler: a rule broken above stops the build.
constexpr std::array<TMeshCase, 256> MeshCases = BuildCases();
constexpr std::array<std::uint8_t, 12> MeshEdgeFaces = EdgeFaces;
constexpr std::array<std::uint8_t, 8> MeshCornerFaces = BuildCornerFaces();

} // namespace zeroset
