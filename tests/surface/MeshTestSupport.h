// Checks of a mesh's shape shared by the mesh tests: how its triangle sides
// pair up, degenerate triangles, the volume it encloses.
#pragma once

#include "surface/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zeroset::test {

inline TVector3 Minus(const TVector3& a, const TVector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline TVector3 Cross(const TVector3& a, const TVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Dot(const TVector3& a, const TVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// How the directed sides (a, b) of all triangles pair up.
struct TEdgeCensus {
    // Sides whose reverse no triangle has: the open boundary.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
    // Sides used a different number of times than their reverse.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> unbalanced;
    // Sides used as often as their reverse, but more than once: where sheets
    // of the zero set cross along a line of nodes.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> repeated;
};

inline TEdgeCensus CountEdges(const TMesh& mesh) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (const auto& t : mesh.triangles) {
        for (int c = 0; c < 3; ++c) {
            ++uses[{t[static_cast<std::size_t>(c)], t[static_cast<std::size_t>((c + 1) % 3)]}];
        }
    }
    TEdgeCensus census;
    for (const auto& [side, count] : uses) {
        const auto reverse = uses.find({side.second, side.first});
        const int back = reverse == uses.end() ? 0 : reverse->second;
        if (back == 0) {
            census.open.push_back(side);
        } else if (back != count) {
            census.unbalanced.push_back(side);
        } else if (count > 1) {
            census.repeated.push_back(side);
        }
    }
    return census;
}

// Triangles that repeat an index or whose corners are collinear.
inline int CountDegenerate(const TMesh& mesh) {
    int degenerate = 0;
    for (const auto& t : mesh.triangles) {
        const TVector3& a = mesh.vertices[t[0]];
        const TVector3& b = mesh.vertices[t[1]];
        const TVector3& c = mesh.vertices[t[2]];
        const TVector3 n = Cross(Minus(b, a), Minus(c, a));
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2] || Dot(n, n) == 0.0) {
            ++degenerate;
        }
    }
    return degenerate;
}

// Vertices at the same position as an earlier vertex.
inline int CountCoincident(const TMesh& mesh) {
    std::vector<TVector3> sorted = mesh.vertices;
    const auto less = [](const TVector3& a, const TVector3& b) {
        return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    };
    std::sort(sorted.begin(), sorted.end(), less);
    int coincident = 0;
    for (std::size_t n = 1; n < sorted.size(); ++n) {
        coincident += sorted[n] == sorted[n - 1] ? 1 : 0;
    }
    return coincident;
}

// The volume the triangles bound, positive when their normals point out.
inline double SignedVolume(const TMesh& mesh) {
    double volume = 0.0;
    for (const auto& t : mesh.triangles) {
        volume += Dot(mesh.vertices[t[0]], Cross(mesh.vertices[t[1]], mesh.vertices[t[2]]));
    }
    return volume / 6.0;
}

} // namespace zeroset::test
