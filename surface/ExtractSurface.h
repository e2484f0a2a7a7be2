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
// and appends each cell's triangles in CaseTable order as AddTriangle does.
// Returns None, or TooManyTriangles when a cell needs a triangle beyond the
// list's 50,000: extraction stops there with the list full. A fault of
// EdgePoint propagates, with the triangles before the faulting one in list.
//
// Classifies a layer of cells at a time along the grid's storage, from the
// signs of its nodes taken once each, passes over the cells without triangles
// eight at a time, and adds the triangles of the others in visiting order.
// The list, the result and any fault are those of ExtractSurfaceReference,
// bit for bit. Uses one scratch area made once for the program, so it runs
// on one thread at a time.
TSurfaceError ExtractSurface(const TSampleGrid& grid = SampleGrid(),
                             TTriangleList& list = TriangleList());

// The same extraction written cell by cell: eight corners read from the grid,
// CaseIndex, the table entry, AddTriangle. Kept as the plain statement of what
// ExtractSurface must produce; tests and benchmarks compare the two.
TSurfaceError ExtractSurfaceReference(const TSampleGrid& grid, TTriangleList& list);

} // namespace zeroset
