#include "surface/ExtractSurface.h"

#include "surface/CaseTable.h"

#include <algorithm>

namespace zeroset {

std::uint8_t CaseIndex(const std::array<TGridVertex, 8>& corners) noexcept {
    unsigned index = 0;
    for (unsigned c = 0; c < 8; ++c) {
        if (corners[c].value > 0.0) {
            index |= 1u << c;
        }
    }
    return static_cast<std::uint8_t>(index);
}

TSurfaceError ExtractSurface(const TSampleGrid& grid, TTriangleList& list) {
    list.Clear();
    // Counts beyond the grid cannot come from sampling; clamping them keeps a
    // hand-set grid from being read outside its elements.
    const int nx = std::min(grid.Nx, MaxNodesPerAxis);
    const int ny = std::min(grid.Ny, MaxNodesPerAxis);
    const int nz = std::min(grid.Nz, MaxNodesPerAxis);
    std::array<TGridVertex, 8> corners;
    for (int k = 0; k + 1 < nz; ++k) {
        for (int j = 0; j + 1 < ny; ++j) {
            for (int i = 0; i + 1 < nx; ++i) {
                for (std::size_t c = 0; c < corners.size(); ++c) {
                    const TCornerOffset& offset = CornerOffsets[c];
                    const int ci = i + offset.di;
                    const int cj = j + offset.dj;
                    const int ck = k + offset.dk;
                    corners[c] = TGridVertex{static_cast<double>(ci), static_cast<double>(cj),
                                             static_cast<double>(ck), grid.G(ci, cj, ck)};
                }
                const TCaseEntry& entry = CaseTable[CaseIndex(corners)];
                for (int t = 0; t < entry.count; ++t) {
                    const auto& v = entry.triangles[static_cast<std::size_t>(t)].vertices;
                    if (!AddTriangle(list, corners[v[0].a], corners[v[0].b], corners[v[1].a],
                                     corners[v[1].b], corners[v[2].a], corners[v[2].b])) {
                        return TSurfaceError::TooManyTriangles;
                    }
                }
            }
        }
    }
    return TSurfaceError::None;
}

} // namespace zeroset
