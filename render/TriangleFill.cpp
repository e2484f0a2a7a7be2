#include "render/TriangleFill.h"

#include <cstddef>

namespace zeroset {

namespace {

inline bool IsMarker(const std::uint8_t* pixel) noexcept {
    return pixel[0] == MarkerColor.b && pixel[1] == MarkerColor.g && pixel[2] == MarkerColor.r;
}

} // namespace

void FillTriangle(TPicture& picture, TPixel p1, TPixel p2, TPixel p3, std::uint8_t r,
                  std::uint8_t g, std::uint8_t b) {
    // Bounding box, each later corner compared with the box so far.
    int minX = p1.x;
    int maxX = p1.x;
    int minY = p1.y;
    int maxY = p1.y;
    for (const TPixel& p : {p2, p3}) {
        if (p.x < minX) {
            minX = p.x;
        } else if (p.x > maxX) {
            maxX = p.x;
        }
        if (p.y < minY) {
            minY = p.y;
        } else if (p.y > maxY) {
            maxY = p.y;
        }
    }

    // All three corners inside or nothing: there is no clipping.
    if (minX < 0 || maxX >= picture.Width() || minY < 0 || maxY >= picture.Height()) {
        return;
    }

    // The outline has exactly DrawLine's pixels, so the black edges drawn
    // later over the fill land on the same pixels.
    DrawLine(picture, p1, p2, MarkerColor);
    DrawLine(picture, p2, p3, MarkerColor);
    DrawLine(picture, p1, p3, MarkerColor);

    const std::ptrdiff_t first = 3 * static_cast<std::ptrdiff_t>(minX);
    const std::ptrdiff_t last = 3 * static_cast<std::ptrdiff_t>(maxX);
    for (int y = minY; y <= maxY; ++y) {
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

} // namespace zeroset
