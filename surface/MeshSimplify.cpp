#include "surface/MeshSimplify.h"

#include "common/Vector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace zeroset {
namespace {

constexpr std::uint32_t NoCluster = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t EmptyKey = std::numeric_limits<std::uint64_t>::max();
// Bits per coordinate in a cell's key: MaxSimplifyCells - 1 fits.
constexpr int KeyBits = 21;
static_assert(MaxSimplifyCells <= (1 << KeyBits));

// Spreads a key over the table (Fibonacci hashing): neighbouring cells land
// far apart, so runs of occupied slots stay short.
std::size_t Slot(std::uint64_t key, int shift) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift);
}

// A table of at least twice as many slots as it will hold entries, a power
// of two, and the shift that maps a 64-bit hash onto it.
struct TTableSize {
    std::size_t slots = 0;
    int shift = 0;
};

TTableSize TableFor(std::size_t entries) {
    const std::size_t slots = std::bit_ceil(std::max<std::size_t>(2 * entries, 16));
    return {slots, 64 - std::countr_zero(slots)};
}

bool IsFinite(const TVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The cell along one axis: the offset from the box's low end in cells,
// rounded down, and the far end of the box kept in the last cell.
std::uint64_t CellOf(double offset, double inverseSize, int cells) {
    const double cell = std::floor(offset * inverseSize);
    return static_cast<std::uint64_t>(std::clamp(cell, 0.0, static_cast<double>(cells - 1)));
}

} // namespace

TMesh SimplifyMesh(const TMesh& mesh, int cellsPerAxis) {
    const int cells = std::clamp(cellsPerAxis, 1, MaxSimplifyCells);
    const std::size_t vertexCount = mesh.vertices.size();
    const bool normals = mesh.normals.size() == vertexCount;
    TMesh out;

    // Pass 1: the bounding box of the finite vertices and its cell size, the
    // same along every axis so that the cells are cubes.
    TVector3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
    TVector3 high{-low.x, -low.y, -low.z};
    for (const TVector3& v : mesh.vertices) {
        if (IsFinite(v)) {
            low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        }
    }
    if (!(low.x <= high.x)) {
        return out; // no finite vertex
    }
    const double longest = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
    // A box of one point has all its vertices in one cell whatever the size.
    const double inverseSize = longest > 0.0 ? cells / longest : 0.0;

    // Pass 2: a cluster per occupied cell, numbered in the order of the
    // cells' first vertices, summing its vertices (and normals).
    std::vector<std::uint32_t> clusterOf(vertexCount, NoCluster);
    std::vector<TVector3> sums;
    std::vector<TVector3> normalSums;
    std::vector<std::uint32_t> counts;
    sums.reserve(vertexCount);
    counts.reserve(vertexCount);
    if (normals) {
        normalSums.reserve(vertexCount);
    }
    {
        const TTableSize size = TableFor(vertexCount);
        std::vector<std::uint64_t> keys(size.slots, EmptyKey);
        std::vector<std::uint32_t> ids(size.slots, NoCluster);
        const std::size_t mask = size.slots - 1;
        for (std::size_t v = 0; v < vertexCount; ++v) {
            const TVector3& p = mesh.vertices[v];
            if (!IsFinite(p)) {
                continue;
            }
            const std::uint64_t key = (CellOf(p.x - low.x, inverseSize, cells) << (2 * KeyBits)) |
                                      (CellOf(p.y - low.y, inverseSize, cells) << KeyBits) |
                                      CellOf(p.z - low.z, inverseSize, cells);
            std::size_t slot = Slot(key, size.shift);
            while (keys[slot] != EmptyKey && keys[slot] != key) {
                slot = (slot + 1) & mask;
            }
            if (keys[slot] == EmptyKey) {
                keys[slot] = key;
                ids[slot] = static_cast<std::uint32_t>(sums.size());
                sums.push_back({});
                counts.push_back(0);
                if (normals) {
                    normalSums.push_back({});
                }
            }
            const std::uint32_t id = ids[slot];
            clusterOf[v] = id;
            sums[id] = {sums[id].x + p.x, sums[id].y + p.y, sums[id].z + p.z};
            ++counts[id];
            if (normals) {
                const TVector3& n = mesh.normals[v];
                normalSums[id] = {normalSums[id].x + n.x, normalSums[id].y + n.y,
                                  normalSums[id].z + n.z};
            }
        }
    }
    const std::size_t clusterCount = sums.size();
    // The mean of each cluster, in place of its sum.
    for (std::size_t c = 0; c < clusterCount; ++c) {
        const double n = counts[c];
        sums[c] = {sums[c].x / n, sums[c].y / n, sums[c].z / n};
    }
    const std::vector<TVector3>& means = sums;

    // Pass 3: the triangles on the clusters, corner order kept; those that
    // collapsed, went flat or repeat a kept one go.
    std::vector<std::array<std::uint32_t, 3>> kept;
    kept.reserve(mesh.triangles.size());
    {
        const TTableSize size = TableFor(mesh.triangles.size());
        // Each slot holds the index of a kept triangle, rotated so that its
        // smallest corner comes first: a cyclic shift is the same triangle.
        std::vector<std::uint32_t> slots(size.slots, NoCluster);
        const std::size_t mask = size.slots - 1;
        for (const auto& t : mesh.triangles) {
            if (t[0] >= vertexCount || t[1] >= vertexCount || t[2] >= vertexCount) {
                continue;
            }
            std::array<std::uint32_t, 3> c{clusterOf[t[0]], clusterOf[t[1]], clusterOf[t[2]]};
            if (c[0] == NoCluster || c[1] == NoCluster || c[2] == NoCluster || c[0] == c[1] ||
                c[1] == c[2] || c[0] == c[2]) {
                continue;
            }
            const TVector3 u = Minus(means[c[1]], means[c[0]]);
            const TVector3 w = Minus(means[c[2]], means[c[0]]);
            if (u.y * w.z - u.z * w.y == 0.0 && u.z * w.x - u.x * w.z == 0.0 &&
                u.x * w.y - u.y * w.x == 0.0) {
                continue;
            }
            const std::ptrdiff_t first = std::min_element(c.begin(), c.end()) - c.begin();
            std::rotate(c.begin(), c.begin() + first, c.end());
            const std::uint64_t hash =
                (std::uint64_t{c[0]} << 32 | c[1]) ^ (std::uint64_t{c[2]} * 0xC2B2AE3D27D4EB4FULL);
            std::size_t slot = Slot(hash, size.shift);
            while (slots[slot] != NoCluster && kept[slots[slot]] != c) {
                slot = (slot + 1) & mask;
            }
            if (slots[slot] == NoCluster) {
                slots[slot] = static_cast<std::uint32_t>(kept.size());
                kept.push_back(c);
            }
        }
    }

    // Pass 4: the clusters the kept triangles use, numbered anew in their
    // order, and the triangles on the new numbers.
    std::vector<std::uint32_t> renumber(clusterCount, NoCluster);
    for (const auto& t : kept) {
        for (const std::uint32_t c : t) {
            renumber[c] = 0;
        }
    }
    std::uint32_t used = 0;
    for (std::uint32_t& r : renumber) {
        if (r == 0) {
            r = used++;
        }
    }
    out.vertices.resize(used);
    if (normals) {
        out.normals.resize(used);
    }
    for (std::size_t c = 0; c < clusterCount; ++c) {
        if (renumber[c] == NoCluster) {
            continue;
        }
        out.vertices[renumber[c]] = means[c];
        if (normals) {
            const TVector3& n = normalSums[c];
            const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            out.normals[renumber[c]] =
                length > 0.0 ? TVector3{n.x / length, n.y / length, n.z / length} : TVector3{};
        }
    }
    // The kept triangles were rotated for the duplicate test; a rotation
    // keeps the corner order, and so the side each one faces.
    out.triangles = std::move(kept);
    for (auto& t : out.triangles) {
        t = {renumber[t[0]], renumber[t[1]], renumber[t[2]]};
    }
    return out;
}

TMesh SimplifyMeshTo(const TMesh& mesh, std::size_t maxTriangles) {
    if (mesh.triangles.size() <= maxTriangles) {
        return mesh;
    }
    // The surface's area and the longest side of its box. A surface of area
    // A cuts about 1.5 A / s^2 cubes of side s (the mean of |nx|+|ny|+|nz|
    // over all directions is 1.5), and a closed mesh has about twice as many
    // triangles as vertices: about 3 A / s^2 triangles.
    double area = 0.0;
    const std::size_t vertexCount = mesh.vertices.size();
    for (const auto& t : mesh.triangles) {
        if (t[0] >= vertexCount || t[1] >= vertexCount || t[2] >= vertexCount) {
            continue;
        }
        const TVector3 u = Minus(mesh.vertices[t[1]], mesh.vertices[t[0]]);
        const TVector3 w = Minus(mesh.vertices[t[2]], mesh.vertices[t[0]]);
        const TVector3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const double twice = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (std::isfinite(twice)) {
            area += 0.5 * twice;
        }
    }
    TVector3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
    TVector3 high{-low.x, -low.y, -low.z};
    for (const TVector3& v : mesh.vertices) {
        if (IsFinite(v)) {
            low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        }
    }
    const double longest = std::max({high.x - low.x, high.y - low.y, high.z - low.z, 0.0});
    const double aim = 0.8 * static_cast<double>(maxTriangles);
    double estimate = area > 0.0 && std::isfinite(longest) && std::isfinite(area)
                          ? longest / std::sqrt(3.0 * area / aim)
                          : 1.0;
    int cells = static_cast<int>(std::clamp(estimate, 1.0, static_cast<double>(MaxSimplifyCells)));
    for (;;) {
        TMesh coarse = SimplifyMesh(mesh, cells);
        if (coarse.triangles.size() <= maxTriangles || cells == 1) {
            return coarse;
        }
        // Triangles go with the square of the cells: shrink toward the aim,
        // by at least one cell so that the search ends.
        estimate = cells * std::sqrt(aim / static_cast<double>(coarse.triangles.size()));
        cells = std::clamp(static_cast<int>(estimate), 1, cells - 1);
    }
}

} // namespace zeroset
