#include "render/TriangleFill.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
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

// Pixel runs of the outline, one per row of the box, counted from its top
// row: a digital line's pixels in one row are consecutive columns, since both
// of its coordinates move monotonically. One slot more than rows, as a sink
// for stores that are not wanted (see TraceRuns).
struct TRowRuns {
    static constexpr std::size_t Sink = MaxTracedRows;
    std::array<int, MaxTracedRows + 1> first; // leftmost column of the run
    std::array<int, MaxTracedRows + 1> last;  // rightmost column of the run
};

// Writes the row runs of the pixels DrawLine sets from p1 to p2, for the rows
// between them (counted from row minY). The same walk: from the left end,
// steep when |dy| > dx, and a tie (e = 0) never steps the minor coordinate.
// DrawLine's vertical, horizontal and diagonal cases are what this general
// walk gives for those slopes (e never turns positive when dx or dy is 0, and
// stays positive when |dy| = dx), so they need no cases of their own.
//
// Whether the minor coordinate steps is a coin toss to the processor, so the
// steps select with a mask instead of branching: a mispredicted branch costs
// more than the whole step.
inline void TraceRuns(TPixel p1, TPixel p2, int minY, TRowRuns& runs) noexcept {
    int x = p1.x;
    int i = p1.y - minY;
    int x2 = p2.x;
    int i2 = p2.y - minY;
    int dx = x2 - x;
    if (dx < 0) {
        std::swap(x, x2);
        std::swap(i, i2);
        dx = -dx;
    }
    const int dy = i2 - i;
    const int a = dy < 0 ? -dy : dy;
    const int step = dy > 0 ? 1 : -1;

    if (a > dx) {
        // Steep: one pixel per row.
        const int stepped = 2 * (dx - a);
        const int kept = 2 * dx;
        int e = 2 * dx - a;
        runs.first[static_cast<std::size_t>(i)] = x;
        runs.last[static_cast<std::size_t>(i)] = x;
        while (i != i2) {
            i += step;
            const int minor = -static_cast<int>(e > 0); // all ones or 0
            x -= minor;
            e += kept + (minor & (stepped - kept));
            runs.first[static_cast<std::size_t>(i)] = x;
            runs.last[static_cast<std::size_t>(i)] = x;
        }
    } else {
        // Shallow: the current row's run ends at least at x; on a row change
        // the new row's run starts at the new x, otherwise that store goes to
        // the sink.
        const int stepped = 2 * (a - dx);
        const int kept = 2 * a;
        int e = 2 * a - dx;
        runs.first[static_cast<std::size_t>(i)] = x;
        constexpr int Sink = static_cast<int>(TRowRuns::Sink);
        while (x != x2) {
            runs.last[static_cast<std::size_t>(i)] = x;
            ++x;
            const int minor = -static_cast<int>(e > 0); // all ones or 0
            i += minor & step;
            e += kept + (minor & (stepped - kept));
            runs.first[static_cast<std::size_t>(Sink + (minor & (i - Sink)))] = x;
        }
        runs.last[static_cast<std::size_t>(i)] = x;
    }
}

// A colour laid out for PaintRun: its stored bytes b, g, r repeated, as
// 8-byte words starting at the blue byte and at the green byte.
struct TRunPaint {
    std::uint64_t fromBlue = 0;
    std::uint64_t fromGreen = 0;
    std::uint8_t b;
    std::uint8_t g;
    std::uint8_t r;

    explicit TRunPaint(TColor c) noexcept : b(c.b), g(c.g), r(c.r) {
        const std::uint8_t bytes[9] = {c.b, c.g, c.r, c.b, c.g, c.r, c.b, c.g, c.r};
        std::memcpy(&fromBlue, bytes, sizeof fromBlue);
        std::memcpy(&fromGreen, bytes + 1, sizeof fromGreen);
    }
};

// min(a, b) by arithmetic, so that the compiler keeps it free of branches:
// shifting d right by all its value bits gives all ones when d < 0, else 0.
inline std::ptrdiff_t SelectMin(std::ptrdiff_t a, std::ptrdiff_t b) noexcept {
    const std::ptrdiff_t d = a - b;
    return b + (d & (d >> std::numeric_limits<std::ptrdiff_t>::digits));
}

// The length bytes at start (a multiple of 3, at least 9) in the colour.
// 8-byte stores at multiples of 6 bytes, and at 9 bytes before the end,
// start on a blue byte; the last one ends exactly at the end, so it starts 8
// bytes back, one past a blue byte, on a green byte. The stores overlap, and
// up to 33 bytes (11 pixels) they sit at fixed places, pulled back to the
// last blue byte, so that no branch depends on the length.
inline void PaintBytes(std::uint8_t* start, std::ptrdiff_t length, TRunPaint paint) noexcept {
    const std::ptrdiff_t lastBlue = length - 9;
    if (length <= 33) [[likely]] {
        std::memcpy(start, &paint.fromBlue, 8);
        std::memcpy(start + SelectMin(6, lastBlue), &paint.fromBlue, 8);
        std::memcpy(start + SelectMin(12, lastBlue), &paint.fromBlue, 8);
        std::memcpy(start + SelectMin(18, lastBlue), &paint.fromBlue, 8);
    } else {
        for (std::ptrdiff_t k = 0; k < lastBlue; k += 6) {
            std::memcpy(start + k, &paint.fromBlue, 8);
        }
    }
    std::memcpy(start + (length - 8), &paint.fromGreen, 8);
}

// Columns from to to (from <= to), both included, of a fetched row, and no
// byte beyond them. The two end pixels first, which is all of a run of one or
// two; longer runs then take PaintBytes.
inline void PaintRun(std::uint8_t* row, int from, int to, TRunPaint paint) noexcept {
    std::uint8_t* const start = row + 3 * static_cast<std::ptrdiff_t>(from);
    const std::ptrdiff_t length = 3 * static_cast<std::ptrdiff_t>(to - from + 1);
    std::uint8_t* const end = start + (length - 3);
    start[0] = paint.b;
    start[1] = paint.g;
    start[2] = paint.r;
    end[0] = paint.b;
    end[1] = paint.g;
    end[2] = paint.r;
    if (length >= 9) {
        PaintBytes(start, length, paint);
    }
}

// True when some byte of the length bytes at bytes (length >= 1) is 254, a
// byte every marker pixel has and none of the job's colours has: a row
// without one holds no marker pixel. Eight bytes at a time, the last word
// pulled back to end at the last byte.
bool HasMarkerByte(const std::uint8_t* bytes, std::ptrdiff_t length) noexcept {
    if (length < 8) {
        for (std::ptrdiff_t k = 0; k < length; ++k) {
            if (bytes[k] == MarkerColor.b) {
                return true;
            }
        }
        return false;
    }
    // A byte of w equals 254 exactly when that byte of w ^ 0xFEFE... is 0,
    // and (x - 0x0101...) & ~x & 0x8080... is nonzero exactly when some byte
    // of x is 0.
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t Marker = Ones * MarkerColor.b;
    constexpr std::uint64_t High = Ones * 0x80u;
    const auto hasZeroByte = [](std::uint64_t x) { return ((x - Ones) & ~x & High) != 0; };
    std::uint64_t word = 0;
    for (std::ptrdiff_t k = 0; k < length - 8; k += 8) {
        std::memcpy(&word, bytes + k, sizeof word);
        if (hasZeroByte(word ^ Marker)) {
            return true;
        }
    }
    std::memcpy(&word, bytes + (length - 8), sizeof word);
    return hasZeroByte(word ^ Marker);
}

// Widens the outline's extent [left, right] in a row to the marker pixels
// between columns minX and maxX that were there before: the marker fill runs
// from the leftmost to the rightmost marker pixel of the row within the box.
// Only for pictures that cannot vouch for having no marker pixel, so kept
// out of the painting loop.
[[gnu::noinline]] void WidenToMarkers(const std::uint8_t* row, int minX, int maxX, int& left,
                                      int& right) noexcept {
    const std::ptrdiff_t boxLeft = 3 * static_cast<std::ptrdiff_t>(minX);
    const std::ptrdiff_t boxRight = 3 * static_cast<std::ptrdiff_t>(maxX);
    if (!HasMarkerByte(row + boxLeft, boxRight + 3 - boxLeft)) {
        return;
    }
    for (std::ptrdiff_t byte = boxLeft; byte < 3 * static_cast<std::ptrdiff_t>(left); byte += 3) {
        if (IsMarker(row + byte)) {
            left = static_cast<int>(byte / 3);
            break;
        }
    }
    for (std::ptrdiff_t byte = boxRight; byte > 3 * static_cast<std::ptrdiff_t>(right); byte -= 3) {
        if (IsMarker(row + byte)) {
            right = static_cast<int>(byte / 3);
            break;
        }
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
    // later over the fill land on the same pixels. Its marker pixels are all
    // filled over below, so the picture need not hear of them: what is left
    // is the fill colour.
    PaintLine(picture, p1, p2, MarkerColor);
    PaintLine(picture, p2, p3, MarkerColor);
    PaintLine(picture, p1, p3, MarkerColor);

    const std::ptrdiff_t first = 3 * static_cast<std::ptrdiff_t>(box.minX);
    const std::ptrdiff_t last = 3 * static_cast<std::ptrdiff_t>(box.maxX);
    for (int y = box.minY; y <= box.maxY; ++y) {
        std::uint8_t* row = picture.RowToDraw(y);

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
    picture.Drew({r, g, b});
}

void FillOutlinedTriangle(TPicture& picture, TPixel p1, TPixel p2, TPixel p3, TColor fill,
                          TColor edge) {
    // The bounding box by min and max: the same box as BoxOf's, without its
    // branches.
    const TBox box{std::min({p1.x, p2.x, p3.x}), std::max({p1.x, p2.x, p3.x}),
                   std::min({p1.y, p2.y, p3.y}), std::max({p1.y, p2.y, p3.y})};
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

    // The corners by row. The edge from the top to the bottom corner meets
    // every row of the box; the other two meet every row between them and
    // share the middle corner, so in the middle corner's row their runs both
    // hold that corner's pixel and together make one run.
    TPixel top = p1;
    TPixel middle = p2;
    TPixel bottom = p3;
    if (middle.y < top.y) {
        std::swap(top, middle);
    }
    if (bottom.y < middle.y) {
        std::swap(middle, bottom);
    }
    if (middle.y < top.y) {
        std::swap(top, middle);
    }
    TRowRuns longRuns;
    TRowRuns shortRuns;
    TraceRuns(top, bottom, box.minY, longRuns);
    TraceRuns(middle, bottom, box.minY, shortRuns);
    const auto m = static_cast<std::size_t>(middle.y - box.minY);
    const int lowerFirst = shortRuns.first[m];
    const int lowerLast = shortRuns.last[m];
    TraceRuns(top, middle, box.minY, shortRuns);
    shortRuns.first[m] = std::min(shortRuns.first[m], lowerFirst);
    shortRuns.last[m] = std::max(shortRuns.last[m], lowerLast);

    const TRunPaint fillPaint(fill);
    const TRunPaint edgePaint(edge);
    const bool mayHoldMarker = !picture.HoldsNoMarker();
    const std::size_t stride = picture.BytesPerRow();
    std::uint8_t* row = picture.RowToDraw(box.minY);
    const int rows = box.maxY - box.minY + 1;
    for (int i = 0; i < rows; ++i, row += stride) {
        const auto at = static_cast<std::size_t>(i);
        const int longFirst = longRuns.first[at];
        const int longLast = longRuns.last[at];
        const int shortFirst = shortRuns.first[at];
        const int shortLast = shortRuns.last[at];
        int left = std::min(longFirst, shortFirst);
        int right = std::max(longLast, shortLast);
        if (mayHoldMarker) [[unlikely]] {
            WidenToMarkers(row, box.minX, box.maxX, left, right);
        }

        // The fill, then the edges over it. Every outline pixel lies within
        // its row's fill and rows do not affect each other, so this gives
        // what filling all rows first and drawing the edges after does.
        PaintRun(row, left, right, fillPaint);
        PaintRun(row, longFirst, longLast, edgePaint);
        PaintRun(row, shortFirst, shortLast, edgePaint);
    }
    picture.Drew(fill);
    picture.Drew(edge);
}

} // namespace zeroset
