// Turning the sample grid into the triangles of the zero set, cell by cell.
#pragma once

#include "common/Types.h"
#include "surface/SampleGrid.h"
#include "surface/SurfaceError.h"
#include "surface/TriangleList.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zeroset {

// Reads the eight corners of a cell, in corner order. Returns the sum of
// 2^c over the corners c whose value is strictly greater than 0 (a value of
// exactly 0, or NaN, counts as not positive).
std::uint8_t CaseIndex(const std::array<TGridVertex, 8>& corners) noexcept;

// The room an extraction works in (the signs of two node layers, the cases of
// a row of cells, the cells with triangles of a layer), made once by whoever
// runs extractions and handed to each. An extraction uses it only while it
// runs, so two extractions at once need one each; nothing carries over from
// one extraction to the next.
class TExtractScratch {
public:
    struct TRoom;

    TExtractScratch();
    ~TExtractScratch();
    TExtractScratch(TExtractScratch&&) noexcept;
    TExtractScratch& operator=(TExtractScratch&&) noexcept;
    TExtractScratch(const TExtractScratch&) = delete;
    TExtractScratch& operator=(const TExtractScratch&) = delete;

    TRoom& Room() noexcept { return *room_; }

private:
    std::unique_ptr<TRoom> room_;
};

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
// bit for bit. Works in scratch, which it leaves holding nothing of value.
TSurfaceError ExtractSurface(const TSampleGrid& grid, TTriangleList& list,
                             TExtractScratch& scratch);

// The same extraction written cell by cell: eight corners read from the grid,
// CaseIndex, the table entry, AddTriangle. Kept as the plain statement of what
// ExtractSurface must produce; tests and benchmarks compare the two.
TSurfaceError ExtractSurfaceReference(const TSampleGrid& grid, TTriangleList& list);

// The order in which the cells along one axis are visited: Cells[n] is the
// index of the n-th cell, for n below Count.
struct TAxisOrder {
    std::array<std::uint8_t, MaxNodesPerAxis - 1> Cells{};
    int Count = 0;
};

// The cells 0 .. cells - 1 of one axis (cells taken as 0 .. 100) from far to
// near as seen from grid coordinate e: in order of decreasing |i + 0.5 - e|,
// equal distances (as computed in doubles) the lower index first. With e
// beyond the last cell this is 0, 1, 2, ...; with e below the first it is the
// reverse; with e among the cells both ends come first and the cell nearest e
// last. A NaN e leaves every distance unordered, and so the order ascending.
TAxisOrder FarToNearCells(double e, int cells) noexcept;

// ExtractSurface with the cells visited from far to near as seen from eye,
// given in grid coordinates: k outermost, then j, then i as before, each axis
// in the order of FarToNearCells. Two cells always have an axis-aligned plane
// between them, and a cell later in this order never lies on the far side of
// that plane, so painting the triangles in list order puts the nearer cells
// over the farther ones. Within a cell the triangles keep CaseTable order.
// The same triangles as ExtractSurface, bit for bit, in another order; the
// same refusal when the list would overflow (with another set of triangles
// in it); a fault of EdgePoint propagates, possibly from another cell than
// ExtractSurface meets first. With eye beyond the box's high end on all three
// axes the list is that of ExtractSurface. Works in scratch as ExtractSurface
// does.
TSurfaceError ExtractSurfaceFarToNear(const TSampleGrid& grid, TTriangleList& list, TVector3 eye,
                                      TExtractScratch& scratch);

// What a classic surface is made in: the samples, the triangles and the
// extraction's room, owned by whoever runs the jobs and passed to each. A
// picture drawn from it stays drawable for as long as its owner keeps it.
struct TSurfaceWorkspace {
    TSampleGrid Grid;
    TTriangleList List;
    TExtractScratch Scratch;
};

} // namespace zeroset
