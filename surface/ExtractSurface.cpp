#include "surface/ExtractSurface.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "surface/CaseTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <utility>

namespace zeroset {

namespace {

constexpr int Side = MaxNodesPerAxis;

// Room for the case indices of one row of cells along y (at most Side - 1),
// rounded up to whole 16-byte vectors so that the row can be classified in
// whole vectors and scanned in whole 8-byte words.
constexpr int CaseRowRoom = (Side - 1 + 15) / 16 * 16;

// The signs of one z layer of nodes, 1 for a positive value and 0 otherwise,
// laid out as the grid's layer (element Side * i + j). The room past the last
// row lets the last row of cells be classified in whole vectors too.
using TSignLayer = std::array<std::uint8_t, std::size_t{Side} * Side + CaseRowRoom>;

// A cell with triangles found while classifying a layer: its x index and its
// case index.
struct TFoundCell {
    std::uint8_t i = 0;
    std::uint8_t caseIndex = 0;
};

// The cells with triangles of one layer, sorted into visiting order: the
// classification runs along the grid's storage (x rows outer, y inner) and
// drops cell (i, j) into row j; since i only grows as it goes, each row comes
// out in order of i.
struct TFoundRows {
    std::array<std::uint8_t, Side - 1> count{};
    std::array<std::array<TFoundCell, Side - 1>, Side - 1> cells{};
};

} // namespace

// The signs of the two node layers around the current layer of cells, the
// case indices of the current row of cells, and the cells with triangles of
// the layer. Every index into it stays below the grid's 101 samples a side,
// to which the counts are clamped.
struct TExtractScratch::TRoom {
    std::array<TSignLayer, 2> signs{};
    std::array<std::uint8_t, CaseRowRoom> cases{};
    TFoundRows found{};
};

TExtractScratch::TExtractScratch() : room_(std::make_unique<TRoom>()) {}
TExtractScratch::~TExtractScratch() = default;
TExtractScratch::TExtractScratch(TExtractScratch&&) noexcept = default;
TExtractScratch& TExtractScratch::operator=(TExtractScratch&&) noexcept = default;

namespace {

using TScratchRoom = TExtractScratch::TRoom;

// Writes to signs the sign of every node of layer k inside nx by ny, reading
// the grid and writing the signs in storage order.
void FillSigns(const TSampleGrid& grid, int k, int nx, int ny, TSignLayer& signs) {
    for (int i = 0; i < nx; ++i) {
        const std::size_t front = TSampleGrid::Index(i, 0, 0);
        const double* const row = grid.Data() + TSampleGrid::Index(i, 0, k);
        std::uint8_t* const out = signs.data() + front;
        for (int j = 0; j < ny; ++j) {
            out[j] = row[j] > 0.0 ? 1 : 0;
        }
    }
}

// Writes to cases the CaseIndex of cells (i, 0) .. (i, cellsY - 1) of the cell
// layer between the sign layers lower and upper (and bytes of no meaning up
// to the next whole vector). Corner c adds bit 2^c exactly as CaseIndex
// counts it; the upper corners 4..7 are the lower ones shifted by 4 bits.
void FillCaseRow(const TSignLayer& lower, const TSignLayer& upper, int i, int cellsY,
                 std::array<std::uint8_t, CaseRowRoom>& cases) {
    const std::size_t front = static_cast<std::size_t>(Side * i);
    const std::size_t back = front + Side;
    const std::uint8_t* const l0 = lower.data() + front; // corners 0 (at j), 3 (at j + 1)
    const std::uint8_t* const l1 = lower.data() + back;  // corners 1 (at j), 2 (at j + 1)
    const std::uint8_t* const u0 = upper.data() + front; // corners 4, 7
    const std::uint8_t* const u1 = upper.data() + back;  // corners 5, 6
    std::uint8_t* const out = cases.data();
    // Whole vectors: the cells past the row read signs that are stale or
    // zero; the scan ignores their bytes.
    const int width = (cellsY + 15) / 16 * 16;
    for (int j = 0; j < width; ++j) {
        const unsigned lowerFace =
            static_cast<unsigned>(l0[j] | l1[j] << 1 | l1[j + 1] << 2 | l0[j + 1] << 3);
        const unsigned upperFace =
            static_cast<unsigned>(u0[j] | u1[j] << 1 | u1[j + 1] << 2 | u0[j + 1] << 3);
        out[j] = static_cast<std::uint8_t>(lowerFace | upperFace << 4);
    }
}

// Eight bytes as one word, the first byte lowest on any machine, so that the
// count of trailing zero bits over 8 is the position of a byte.
std::uint64_t LoadWord(const std::uint8_t* b) noexcept {
    return std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
           std::uint64_t{b[3]} << 24 | std::uint64_t{b[4]} << 32 | std::uint64_t{b[5]} << 40 |
           std::uint64_t{b[6]} << 48 | std::uint64_t{b[7]} << 56;
}

// A word with a non-zero byte exactly where the byte of word is a case with
// triangles. Only cases 0 and 255 have none, and they are the two bytes that
// a rotation by one bit leaves unchanged.
std::uint64_t CellsWithTriangles(std::uint64_t word) noexcept {
    constexpr std::uint64_t LowBits = 0x0101010101010101u;
    const std::uint64_t rotated = ((word << 1) & ~LowBits) | ((word >> 7) & LowBits);
    return word ^ rotated;
}

// Classifies the cell layer between the sign layers lower and upper along
// the storage and sorts the cells with triangles into scratch.found, one row
// along x per j, each row in order of i.
inline void FindCellsWithTriangles(const TSignLayer& lower, const TSignLayer& upper, int cellsX,
                                   int cellsY, TScratchRoom& scratch) {
    TFoundRows& found = scratch.found;
    std::fill_n(found.count.begin(), cellsY, std::uint8_t{0});
    for (int i = 0; i < cellsX; ++i) {
        FillCaseRow(lower, upper, i, cellsY, scratch.cases);
        for (int first = 0; first < cellsY; first += 8) {
            std::uint64_t pending = CellsWithTriangles(LoadWord(scratch.cases.data() + first));
            if (cellsY - first < 8) {
                // The bytes past the row hold whatever the whole vectors left.
                pending &= (std::uint64_t{1} << (8 * (cellsY - first))) - 1;
            }
            while (pending != 0) {
                const int byte = std::countr_zero(pending) / 8;
                pending &= ~(std::uint64_t{0xFF} << (8 * byte));
                const auto j = static_cast<std::size_t>(first + byte);
                found.cells[j][found.count[j]++] =
                    TFoundCell{static_cast<std::uint8_t>(i), scratch.cases[j]};
            }
        }
    }
}

// A cell edge from corner a to corner b, as EdgePoint needs it: where the two
// samples lie in the grid's storage, counted from the cell's corner 0, the
// grid coordinates of corner a relative to corner 0, and B - A. All are small
// whole numbers, exact in doubles.
struct TEdgeGeometry {
    std::size_t offsetA = 0;
    std::size_t offsetB = 0;
    double ax = 0.0;
    double ay = 0.0;
    double az = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double dz = 0.0;
};

// Indexed by 8 a + b.
constexpr std::array<TEdgeGeometry, 64> EdgeGeometry = [] {
    std::array<TEdgeGeometry, 64> edges{};
    for (std::size_t a = 0; a < 8; ++a) {
        for (std::size_t b = 0; b < 8; ++b) {
            const TCornerOffset& A = CornerOffsets[a];
            const TCornerOffset& B = CornerOffsets[b];
            const auto exact = [](int n) { return static_cast<double>(n); };
            edges[8 * a + b] = TEdgeGeometry{TSampleGrid::Index(A.di, A.dj, A.dk),
                                             TSampleGrid::Index(B.di, B.dj, B.dk),
                                             exact(A.di),
                                             exact(A.dj),
                                             exact(A.dk),
                                             exact(B.di - A.di),
                                             exact(B.dj - A.dj),
                                             exact(B.dk - A.dk)};
        }
    }
    return edges;
}();

// A cell as its edge points need it: its corner 0 in the grid's storage and
// that corner's grid coordinates.
struct TCell {
    const double* corner0 = nullptr;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// EdgePoint(A, B) for corners A = edge.a and B = edge.b of cell: the same
// operations in the same order, and so the same bits and the same faults,
// inlined here because a call with two corner records passed by value costs
// more than the arithmetic. The differential test holds the two to the same
// results.
inline TVector3 CellEdgePoint(const TCell& cell, TCellEdge edge) {
    const TEdgeGeometry& g = EdgeGeometry[8u * edge.a + edge.b];
    const double aValue = cell.corner0[g.offsetA];
    const double bValue = cell.corner0[g.offsetB];
    const double difference = CheckedFromFinite(aValue - bValue, aValue, bValue);
    // Rounded to single precision on purpose, as in EdgePoint.
    float t = 0.0f;
    if (!(std::fabs(difference) <= EdgeValueTolerance)) {
        t = static_cast<float>((0.0 - aValue) / (bValue - aValue));
    }
    const double td = static_cast<double>(t);
    // A.x + (B.x - A.x) * td: cell.x + g.ax is A.x and g.dx is B.x - A.x,
    // both exactly, as whole numbers far below 2^53.
    return TVector3{(cell.x + g.ax) + g.dx * td, (cell.y + g.ay) + g.dy * td,
                    (cell.z + g.az) + g.dz * td};
}

// Appends the triangles of cell, whose case index is caseIndex, as the plain
// extraction does: for each triangle of the entry in order, the steps of
// AddTriangle. With no room, nothing is computed and false returned; else the
// three points in order (a fault leaves the triangle out), then the triangle.
bool AddCellTriangles(const TCell& cell, std::uint8_t caseIndex, TTriangleList& list) {
    const TCaseEntry& entry = CaseTable[caseIndex];
    for (std::size_t t = 0; t < entry.count; ++t) {
        if (list.Full()) {
            return false;
        }
        // A braced list is evaluated left to right: P1, P2, P3 in order.
        const auto& v = entry.triangles[t].vertices;
        list.Append(TTriangle{CellEdgePoint(cell, v[0]), CellEdgePoint(cell, v[1]),
                              CellEdgePoint(cell, v[2])});
    }
    return true;
}

} // namespace

std::uint8_t CaseIndex(const std::array<TGridVertex, 8>& corners) noexcept {
    unsigned index = 0;
    for (unsigned c = 0; c < 8; ++c) {
        if (corners[c].value > 0.0) {
            index |= 1u << c;
        }
    }
    return static_cast<std::uint8_t>(index);
}

TSurfaceError ExtractSurface(const TSampleGrid& grid, TTriangleList& list,
                             TExtractScratch& scratchArea) {
    list.Clear();
    const int nx = std::min(grid.Nx, MaxNodesPerAxis);
    const int ny = std::min(grid.Ny, MaxNodesPerAxis);
    const int nz = std::min(grid.Nz, MaxNodesPerAxis);
    if (nx < 2 || ny < 2 || nz < 2) {
        return TSurfaceError::None;
    }
    const int cellsX = nx - 1;
    const int cellsY = ny - 1;
    TScratchRoom& scratch = scratchArea.Room();
    TFoundRows& found = scratch.found;
    TSignLayer* lower = &scratch.signs[0];
    TSignLayer* upper = &scratch.signs[1];
    FillSigns(grid, 0, nx, ny, *lower);
    for (int k = 0; k + 1 < nz; ++k) {
        ThrowIfStopRequested();
        FillSigns(grid, k + 1, nx, ny, *upper);
        FindCellsWithTriangles(*lower, *upper, cellsX, cellsY, scratch);
        // Add their triangles in visiting order.
        for (int j = 0; j < cellsY; ++j) {
            const auto row = static_cast<std::size_t>(j);
            for (std::size_t n = 0; n < found.count[row]; ++n) {
                const TFoundCell& cell = found.cells[row][n];
                const TCell corners{grid.Data() + TSampleGrid::Index(cell.i, j, k),
                                    static_cast<double>(cell.i), static_cast<double>(j),
                                    static_cast<double>(k)};
                if (!AddCellTriangles(corners, cell.caseIndex, list)) {
                    return TSurfaceError::TooManyTriangles;
                }
            }
        }
        std::swap(lower, upper);
    }
    return TSurfaceError::None;
}

TSurfaceError ExtractSurfaceReference(const TSampleGrid& grid, TTriangleList& list) {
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

TAxisOrder FarToNearCells(double e, int cells) noexcept {
    TAxisOrder order;
    order.Count = std::clamp(cells, 0, MaxNodesPerAxis - 1);
    std::array<double, MaxNodesPerAxis - 1> distance{};
    // Insertion by distance, moving a cell only past strictly nearer ones:
    // a stable sort, so equal distances keep the lower index first.
    for (int i = 0; i < order.Count; ++i) {
        // i + 0.5 is exact; the one rounding is that of the difference.
        const double d = std::fabs(static_cast<double>(i) + 0.5 - e);
        int n = i;
        while (n > 0 && distance[static_cast<std::size_t>(n - 1)] < d) {
            distance[static_cast<std::size_t>(n)] = distance[static_cast<std::size_t>(n - 1)];
            order.Cells[static_cast<std::size_t>(n)] = order.Cells[static_cast<std::size_t>(n - 1)];
            --n;
        }
        distance[static_cast<std::size_t>(n)] = d;
        order.Cells[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(i);
    }
    return order;
}

TSurfaceError ExtractSurfaceFarToNear(const TSampleGrid& grid, TTriangleList& list, TVector3 eye,
                                      TExtractScratch& scratchArea) {
    list.Clear();
    const int nx = std::min(grid.Nx, MaxNodesPerAxis);
    const int ny = std::min(grid.Ny, MaxNodesPerAxis);
    const int nz = std::min(grid.Nz, MaxNodesPerAxis);
    if (nx < 2 || ny < 2 || nz < 2) {
        return TSurfaceError::None;
    }
    const int cellsX = nx - 1;
    const int cellsY = ny - 1;
    const TAxisOrder alongX = FarToNearCells(eye.x, cellsX);
    const TAxisOrder alongY = FarToNearCells(eye.y, cellsY);
    const TAxisOrder alongZ = FarToNearCells(eye.z, nz - 1);
    // Where each x cell comes in its row's visit.
    std::array<std::uint8_t, MaxNodesPerAxis - 1> rankX{};
    for (int n = 0; n < cellsX; ++n) {
        rankX[alongX.Cells[static_cast<std::size_t>(n)]] = static_cast<std::uint8_t>(n);
    }
    // The case of each cell of a row with triangles, by its rank; 0 (a case
    // without triangles) for the others. Emptied again as the row is added.
    std::array<std::uint8_t, MaxNodesPerAxis - 1> caseByRank{};

    TScratchRoom& scratch = scratchArea.Room();
    const TFoundRows& found = scratch.found;
    // The node layer each sign buffer holds, -1 for none yet. Layers come in
    // any order here; one next to the previous reuses a buffer.
    std::array<int, 2> held{-1, -1};
    for (int n = 0; n < alongZ.Count; ++n) {
        ThrowIfStopRequested();
        const int k = alongZ.Cells[static_cast<std::size_t>(n)];
        // Pass 1: the signs of node layers k and k + 1.
        const std::size_t lower = held[0] == k ? 0 : held[1] == k ? 1 : held[0] == k + 1 ? 1 : 0;
        const std::size_t upper = 1 - lower;
        if (held[lower] != k) {
            FillSigns(grid, k, nx, ny, scratch.signs[lower]);
            held[lower] = k;
        }
        if (held[upper] != k + 1) {
            FillSigns(grid, k + 1, nx, ny, scratch.signs[upper]);
            held[upper] = k + 1;
        }
        // Pass 2: the cells with triangles, by rows along x.
        FindCellsWithTriangles(scratch.signs[lower], scratch.signs[upper], cellsX, cellsY, scratch);
        // Pass 3: their triangles, rows in the order along y, the cells of a
        // row in the order along x.
        for (int m = 0; m < alongY.Count; ++m) {
            const std::size_t j = alongY.Cells[static_cast<std::size_t>(m)];
            if (found.count[j] == 0) {
                continue;
            }
            for (std::size_t c = 0; c < found.count[j]; ++c) {
                const TFoundCell& cell = found.cells[j][c];
                caseByRank[rankX[cell.i]] = cell.caseIndex;
            }
            for (std::size_t rank = 0; rank < static_cast<std::size_t>(cellsX); ++rank) {
                const std::uint8_t caseIndex = caseByRank[rank];
                if (caseIndex == 0) {
                    continue;
                }
                caseByRank[rank] = 0;
                const int i = alongX.Cells[rank];
                const TCell corners{grid.Data() + TSampleGrid::Index(i, static_cast<int>(j), k),
                                    static_cast<double>(i), static_cast<double>(j),
                                    static_cast<double>(k)};
                if (!AddCellTriangles(corners, caseIndex, list)) {
                    return TSurfaceError::TooManyTriangles;
                }
            }
        }
    }
    return TSurfaceError::None;
}

} // namespace zeroset
