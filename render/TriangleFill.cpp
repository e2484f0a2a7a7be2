#include "render/TriangleFill.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <utility>

namespace zeroset {

namespace {

inline bool IsMarker(const std::uint8_t* pixel) noexcept {
    return pixel[0] == MarkerColor.b && pixel[1] == MarkerColor.g && pixel[2] == MarkerColor.r;
}

// The bounding box of three corners.
struct TBox {
    int minX;
    int maxX;
    int minY;
    int maxY;
};

TBox BoxOf(TPixel p1, TPixel p2, TPixel p3) noexcept {
    // Each later corner compared with the box so far.
    TBox box{p1.x, p1.x, p1.y, p1.y};
    for (const TPixel& p : {p2, p3}) {
        if (p.x < box.minX) {
            box.minX = p.x;
        } else if (p.x > box.maxX) {
            box.maxX = p.x;
        }
        if (p.y < box.minY) {
            box.minY = p.y;
        } else if (p.y > box.maxY) {
            box.maxY = p.y;
        }
    }
    return box;
}

bool InsidePicture(const TPicture& picture, const TBox& box) noexcept {
    return box.minX >= 0 && box.maxX < picture.Width() && box.minY >= 0 &&
           box.maxY < picture.Height();
}

// Boxes up to this many rows have their outline traced on the stack; taller
// ones are painted the marker way, which needs no room at all.
constexpr int MaxTracedRows = 256;

// One edge of the outline, row by row. A digital line meets every row between
// its ends, and within a row its pixels are consecutive columns (both
// coordinates move monotonically), so one run per row describes it.
struct TEdgeRuns {
    int top = 0;     // first row met, counted from the box's top row
    int bottom = -1; // last row met, likewise
    std::array<int, MaxTracedRows> first; // leftmost column of each met row
    std::array<int, MaxTracedRows> last;  // rightmost column of each met row

    bool Meets(int i) const noexcept { return i >= top && i <= bottom; }
};

// The pixels DrawLine sets from p1 to p2, as row runs. The same walk: from
// the left end, steep when |dy| > dx, and a tie (e = 0) never steps the minor
// coordinate. DrawLine's vertical, horizontal and diagonal cases are the
// general walk's own results for those slopes, so they need no cases here.
void TraceEdge(TPixel p1, TPixel p2, int minY, TEdgeRuns& runs) noexcept {
    int x = p1.x;
    int y = p1.y;
    int x2 = p2.x;
    int y2 = p2.y;
    int dx = x2 - x;
    if (dx < 0) {
        std::swap(x, x2);
        std::swap(y, y2);
        dx = -dx;
    }
    const int dy = y2 - y;
    const int a = dy < 0 ? -dy : dy;
    const int step = dy > 0 ? 1 : -1;
    runs.top = std::min(y, y2) - minY;
    runs.bottom = std::max(y, y2) - minY;

    if (a > dx) {
        // Steep: one pixel per row.
        int e = 2 * dx - a;
        int i = y - minY;
        runs.first[static_cast<std::size_t>(i)] = x;
        runs.last[static_cast<std::size_t>(i)] = x;
        while (y != y2) {
            y += step;
            i += step;
            if (e > 0) {
                ++x;
                e += 2 * (dx - a);
            } else {
                e += 2 * dx;
            }
            runs.first[static_cast<std::size_t>(i)] = x;
            runs.last[static_cast<std::size_t>(i)] = x;
        }
    } else {
        // Shallow: a run closes whenever the row changes.
        int e = 2 * a - dx;
        int start = x;
        while (x != x2) {
            ++x;
            if (e > 0) {
                runs.first[static_cast<std::size_t>(y - minY)] = start;
                runs.last[static_cast<std::size_t>(y - minY)] = x - 1;
                start = x;
                y += step;
                e += 2 * (a - dx);
            } else {
                e += 2 * a;
            }
        }
        runs.first[static_cast<std::size_t>(y - minY)] = start;
        runs.last[static_cast<std::size_t>(y - minY)] = x;
    }
}

// Columns from to to, both included, of a fetched row.
inline void PaintRun(std::uint8_t* row, int from, int to, TColor color) noexcept {
    std::uint8_t* pixel = row + 3 * static_cast<std::ptrdiff_t>(from);
    std::uint8_t* const end = row + 3 * static_cast<std::ptrdiff_t>(to);
    for (; pixel <= end; pixel += 3) {
        pixel[0] = color.b;
        pixel[1] = color.g;
        pixel[2] = color.r;
    }
}

} // namespace

void FillTriangle(TPicture& picture, TPixel p1, TPixel p2, TPixel p3, std::uint8_t r,
                  std::uint8_t g, std::uint8_t b) {
    const TBox box = BoxOf(p1, p2, p3);

    // All three corners inside or nothing: there is no clipping.
    if (!InsidePicture(picture, box)) {
        return;
    }

    // The outline has exactly DrawLine's pixels, so the black edges drawn
    // later over the fill land on the same pixels.
    DrawLine(picture, p1, p2, MarkerColor);
    DrawLine(picture, p2, p3, MarkerColor);
    DrawLine(picture, p1, p3, MarkerColor);

    const std::ptrdiff_t first = 3 * static_cast<std::ptrdiff_t>(box.minX);
    const std::ptrdiff_t last = 3 * static_cast<std::ptrdiff_t>(box.maxX);
    for (int y = box.minY; y <= box.maxY; ++y) {
        std::uint8_t* row = picture.Row(y);

        std::ptrdiff_t left = first;
        while (left <= last && !IsMarker(row + left)) {
            left += 3;
        }
        if (left > last) {
            continue;
        }
        std::ptrdiff_t right = last;
        while (right > left && !IsMarker(row + right)) {
            right -= 3;
        }

        // The fill covers the marker pixels too, so none is left behind.
        for (std::ptrdiff_t i = left; i <= right; i += 3) {
            row[i] = b;
            row[i + 1] = g;
            row[i + 2] = r;
        }
    }
}

void FillOutlinedTriangle(TPicture& picture, TPixel p1, TPixel p2, TPixel p3, TColor fill,
                          TColor edge) {
    const TBox box = BoxOf(p1, p2, p3);
    if (!InsidePicture(picture, box)) {
        // No fill; each edge is drawn if both its ends are inside.
        DrawLine(picture, p1, p2, edge);
        DrawLine(picture, p2, p3, edge);
        DrawLine(picture, p3, p1, edge);
        return;
    }
    if (box.maxY - box.minY >= MaxTracedRows) {
        FillTriangle(picture, p1, p2, p3, fill);
        DrawLine(picture, p1, p2, edge);
        DrawLine(picture, p2, p3, edge);
        DrawLine(picture, p3, p1, edge);
        return;
    }

    std::array<TEdgeRuns, 3> edges;
    TraceEdge(p1, p2, box.minY, edges[0]);
    TraceEdge(p2, p3, box.minY, edges[1]);
    TraceEdge(p1, p3, box.minY, edges[2]);

    for (int y = box.minY; y <= box.maxY; ++y) {
        const int i = y - box.minY;
        const auto at = static_cast<std::size_t>(i);
        // The outline's extent in this row. Edges p1-p2 and p2-p3 share p2, so
        // between them they meet every row of the box: there is always one.
        int left = INT_MAX;
        int right = INT_MIN;
        for (const TEdgeRuns& runs : edges) {
            if (runs.Meets(i)) {
                left = std::min(left, runs.first[at]);
                right = std::max(right, runs.last[at]);
            }
        }

        // The marker fill runs from the leftmost to the rightmost marker pixel
        // of the row within the box; beside the outline those can only be
        // marker pixels that were in the picture before.
        std::uint8_t* row = picture.Row(y);
        for (int x = box.minX; x < left; ++x) {
            if (IsMarker(row + 3 * static_cast<std::ptrdiff_t>(x))) {
                left = x;
                break;
            }
        }
        for (int x = box.maxX; x > right; --x) {
            if (IsMarker(row + 3 * static_cast<std::ptrdiff_t>(x))) {
                right = x;
                break;
            }
        }

        // The fill, then the edges over it: every outline pixel lies within
        // the filled run, and rows do not affect each other, so writing row
        // by row gives what filling everything first and drawing the edges
        // after does.
        PaintRun(row, left, right, fill);
        for (const TEdgeRuns& runs : edges) {
            if (runs.Meets(i)) {
                PaintRun(row, runs.first[at], runs.last[at], edge);
            }
        }
    }
}

} // namespace zeroset
