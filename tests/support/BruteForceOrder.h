// The far-to-near visiting rule written out the plain way, for the tests to
// hold the extraction and the job against: every cell of the grid sorted by
// its distances from the eye, then triangulated one by one as the plain
// extraction does.
#pragma once

#include "common/Types.h"
#include "surface/CaseTable.h"
#include "surface/ExtractSurface.h"
#include "surface/SampleGrid.h"
#include "surface/TriangleList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zeroset::test {

// The rule written out over whole cells: sort every cell (i, j, k) by k's
// place, then j's, then i's, a place being "farther first, equal distances
// the lower index first"; then each cell's triangles as the plain extraction
// makes them.
inline TSurfaceError BruteForceFarToNear(const TSampleGrid& grid, TTriangleList& list,
                                         TVector3 eye) {
    list.Clear();
    const auto farther = [](int a, int b, double e) {
        const double da = std::fabs(a + 0.5 - e);
        const double db = std::fabs(b + 0.5 - e);
        if (da != db) {
            return da > db;
        }
        return a < b;
    };
    std::vector<std::array<int, 3>> cells;
    for (int k = 0; k + 1 < grid.Nz; ++k) {
        for (int j = 0; j + 1 < grid.Ny; ++j) {
            for (int i = 0; i + 1 < grid.Nx; ++i) {
                cells.push_back({i, j, k});
            }
        }
    }
    std::sort(cells.begin(), cells.end(), [&](const auto& a, const auto& b) {
        if (a[2] != b[2]) {
            return farther(a[2], b[2], eye.z);
        }
        if (a[1] != b[1]) {
            return farther(a[1], b[1], eye.y);
        }
        return farther(a[0], b[0], eye.x);
    });
    for (const auto& [i, j, k] : cells) {
        std::array<TGridVertex, 8> corners;
        for (std::size_t c = 0; c < 8; ++c) {
            const TCornerOffset& d = CornerOffsets[c];
            corners[c] = {static_cast<double>(i + d.di), static_cast<double>(j + d.dj),
                          static_cast<double>(k + d.dk), grid.G(i + d.di, j + d.dj, k + d.dk)};
        }
        const TCaseEntry& entry = CaseTable[CaseIndex(corners)];
        for (std::size_t t = 0; t < entry.count; ++t) {
            const auto& v = entry.triangles[t].vertices;
            if (!AddTriangle(list, corners[v[0].a], corners[v[0].b], corners[v[1].a],
                             corners[v[1].b], corners[v[2].a], corners[v[2].b])) {
                return TSurfaceError::TooManyTriangles;
            }
        }
    }
    return TSurfaceError::None;
}

} // namespace zeroset::test
