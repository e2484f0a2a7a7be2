// Turning the sample grid into the triangles of the zero set, cell by cell.
#pragma once

#include "common/Types.h"
#include "surface/SampleGrid.h"
#include "surface/SurfaceError.h"
#include "surface/TriangleList.h"

#include <array>
#include <cstdint>

namespace zeroset {

// Reads the eight corners of a cell, in corner order. Returns the sum of
// 2^c over the corners c whose value is strictly greater than 0 (a value of
// exactly 0, or NaN, counts as not positive).
std::uint8_t CaseIndex(const std::array<TGridVertex, 8>& corners) noexcept;

// Reads grid.Nx, Ny, Nz (each taken as at most 101) and the samples inside
// them. Empties list, then visits the cells with k outermost, then j, then i,
// and appends each cell's triangles in CaseTable order through AddTriangle.
// Returns None, or TooManyTriangles when a cell needs a triangle beyond the
// list's 50,000: extraction stops there with the list full. A fault of
// EdgePoint propagates.
TSurfaceError ExtractSurface(const TSampleGrid& grid = SampleGrid(),
                             TTriangleList& list = TriangleList());

} // namespace zeroset
