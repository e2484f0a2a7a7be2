#include "surface/MeshStats.h"

#include <algorithm>
#include <vector>

namespace zeroset {

TMeshSides CountMeshSides(const TMesh& mesh) {
    // Pass 1: the sides leaving each vertex, as the ends of those sides,
    // grouped by start vertex (counting sort).
    const std::size_t vertices = mesh.vertices.size();
    std::vector<std::uint32_t> first(vertices + 1, 0);
    for (const auto& t : mesh.triangles) {
        for (const std::uint32_t v : t) {
            ++first[v + 1];
        }
    }
    for (std::size_t v = 0; v < vertices; ++v) {
        first[v + 1] += first[v];
    }
    std::vector<std::uint32_t> ends(first.back());
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (const auto& t : mesh.triangles) {
        for (std::size_t c = 0; c < 3; ++c) {
            ends[next[t[c]]++] = t[(c + 1) % 3];
        }
    }
    // Pass 2: each distinct side against its reverse. A vertex has a handful
    // of sides, so the lists are sorted and searched in place.
    for (std::size_t v = 0; v < vertices; ++v) {
        std::sort(ends.begin() + first[v], ends.begin() + first[v + 1]);
    }
    const auto uses = [&](std::uint32_t from, std::uint32_t to) {
        const auto begin = ends.begin() + first[from];
        const auto end = ends.begin() + first[from + 1];
        const auto range = std::equal_range(begin, end, to);
        return static_cast<std::size_t>(range.second - range.first);
    };
    TMeshSides sides;
    for (std::uint32_t a = 0; a < vertices; ++a) {
        for (std::uint32_t n = first[a]; n < first[a + 1];) {
            const std::uint32_t b = ends[n];
            std::size_t count = 0;
            while (n < first[a + 1] && ends[n] == b) {
                ++count;
                ++n;
            }
            const std::size_t back = uses(b, a);
            if (back == 0) {
                ++sides.open;
            } else if (back != count) {
                ++sides.unbalanced;
            } else if (count > 1) {
                ++sides.repeated;
            }
        }
    }
    return sides;
}

} // namespace zeroset
