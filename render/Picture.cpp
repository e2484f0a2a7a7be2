#include "render/Picture.h"

#include <cstdlib>
#include <utility>

namespace zeroset {

namespace {

// Writes one pixel into a fetched row: blue, green, red is the byte order a
// 24-bit bitmap keeps.
inline void PutPixel(std::uint8_t* row, int x, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b) noexcept {
    std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(x);
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
}

} // namespace

void TPicture::SetPicture(int width, int height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    // Resizing keeps no promise about the old contents; a job clears first.
    bytes_.assign(BytesPerRow() * static_cast<std::size_t>(height_), 0);
    holdsNoMarker_ = true; // all bytes 0
}

void ClearPicture(TPicture& picture, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int width = picture.Width();
    picture.holdsNoMarker_ = true;
    picture.KeepsNoMarker(r, g, b);
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* row = picture.RowStart(y);
        for (int x = 0; x < width; ++x) {
            PutPixel(row, x, r, g, b);
        }
    }
}

void DrawLine(TPicture& picture, TPixel p1, TPixel p2, std::uint8_t r, std::uint8_t g,
              std::uint8_t b) {
    // A line is drawn whole or not at all: no clipping at the picture's edge.
    if (!Contains(picture, p1) || !Contains(picture, p2)) {
        return;
    }
    picture.KeepsNoMarker(r, g, b);

    // Walk from the left end, so that a -> b and b -> a give the same pixels
    // (ties below always keep the minor coordinate on the left end's side).
    int x1 = p1.x;
    int y1 = p1.y;
    int x2 = p2.x;
    int y2 = p2.y;
    int dx = x2 - x1;
    if (dx < 0) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        dx = -dx;
    }
    const int dy = y2 - y1;

    PutPixel(picture.RowStart(y1), x1, r, g, b);

    if (dx == 0) {
        if (dy > 0) {
            for (int y = y1 + 1; y <= y2; ++y) {
                PutPixel(picture.RowStart(y), x1, r, g, b);
            }
        } else {
            for (int y = y1 - 1; y >= y2; --y) {
                PutPixel(picture.RowStart(y), x1, r, g, b);
            }
        }
        return;
    }
    if (dy == 0) {
        std::uint8_t* row = picture.RowStart(y1);
        for (int x = x1 + 1; x <= x2; ++x) {
            PutPixel(row, x, r, g, b);
        }
        return;
    }
    if (dy == dx) {
        for (int k = 1; k <= dx; ++k) {
            PutPixel(picture.RowStart(y1 + k), x1 + k, r, g, b);
        }
        return;
    }
    if (dy == -dx) {
        for (int k = 1; k <= dx; ++k) {
            PutPixel(picture.RowStart(y1 - k), x1 + k, r, g, b);
        }
        return;
    }

    const int a = std::abs(dy);
    int x = x1;
    int y = y1;
    if (a > dx) {
        // Steep: one pixel per row; x moves right only while e > 0, so a tie
        // (e = 0) stays in the left end's column.
        const int step = dy > 0 ? 1 : -1;
        int e = 2 * dx - a;
        while (y != y2) {
            y += step;
            if (e > 0) {
                ++x;
                e += 2 * (dx - a);
            } else {
                e += 2 * dx;
            }
            PutPixel(picture.RowStart(y), x, r, g, b);
        }
    } else {
        // Shallow: one pixel per column; the row pointer changes only when y
        // does.
        const int step = dy > 0 ? 1 : -1;
        int e = 2 * a - dx;
        std::uint8_t* row = picture.RowStart(y);
        while (x != x2) {
            ++x;
            if (e > 0) {
                y += step;
                row = picture.RowStart(y);
                e += 2 * (a - dx);
            } else {
                e += 2 * a;
            }
            PutPixel(row, x, r, g, b);
        }
    }
}

} // namespace zeroset
