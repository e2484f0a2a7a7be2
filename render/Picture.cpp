#include "render/Picture.h"

#include <cstdlib>
#include <utility>

namespace zeroset {

std::uint64_t PictureBytes(int width, int height) noexcept {
    const std::uint64_t pixels = static_cast<std::uint64_t>(width > 0 ? width : 0) *
                                 static_cast<std::uint64_t>(height > 0 ? height : 0);
    return 2 * 3 * pixels;
}

void TPicture::SetPicture(int width, int height) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    // Resizing keeps no promise about the old contents; a job clears first.
    bytes_.assign(BytesPerRow() * static_cast<std::size_t>(height_), 0);
    holdsNoMarker_ = true; // all bytes 0
}

void TPicture::Clear(TColor color) noexcept {
    // Every pixel is overwritten, so whatever was there before is gone.
    holdsNoMarker_ = true;
    Drew(color);
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = RowToDraw(y);
        for (int x = 0; x < width_; ++x) {
            PutPixel(row, x, color);
        }
    }
}

bool PaintLine(TPicture& picture, TPixel p1, TPixel p2, TColor color) noexcept {
    // A line is drawn whole or not at all: no clipping at the picture's edge.
    if (!Contains(picture, p1) || !Contains(picture, p2)) {
        return false;
    }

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

    PutPixel(picture.RowToDraw(y1), x1, color);

    if (dx == 0) {
        if (dy > 0) {
            for (int y = y1 + 1; y <= y2; ++y) {
                PutPixel(picture.RowToDraw(y), x1, color);
            }
        } else {
            for (int y = y1 - 1; y >= y2; --y) {
                PutPixel(picture.RowToDraw(y), x1, color);
            }
        }
        return true;
    }
    if (dy == 0) {
        std::uint8_t* row = picture.RowToDraw(y1);
        for (int x = x1 + 1; x <= x2; ++x) {
            PutPixel(row, x, color);
        }
        return true;
    }
    if (dy == dx) {
        for (int k = 1; k <= dx; ++k) {
            PutPixel(picture.RowToDraw(y1 + k), x1 + k, color);
        }
        return true;
    }
    if (dy == -dx) {
        for (int k = 1; k <= dx; ++k) {
            PutPixel(picture.RowToDraw(y1 - k), x1 + k, color);
        }
        return true;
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
            PutPixel(picture.RowToDraw(y), x, color);
        }
    } else {
        // Shallow: one pixel per column; the row pointer changes only when y
        // does.
        const int step = dy > 0 ? 1 : -1;
        int e = 2 * a - dx;
        std::uint8_t* row = picture.RowToDraw(y);
        while (x != x2) {
            ++x;
            if (e > 0) {
                y += step;
                row = picture.RowToDraw(y);
                e += 2 * (a - dx);
            } else {
                e += 2 * a;
            }
            PutPixel(row, x, color);
        }
    }
    return true;
}

} // namespace zeroset
