// Small helpers for looking at pictures in the render tests.
#pragma once

#include "common/Types.h"
#include "render/Picture.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <utility>

namespace zeroset::test {

// A picture of the given size cleared to the background colour.
inline TPicture BlankPicture(int width, int height) {
    TPicture picture;
    picture.SetPicture(width, height);
    ClearPicture(picture, BackgroundColor);
    return picture;
}

// The colour of a pixel, read back from its stored b, g, r bytes.
inline TColor ColorAt(const TPicture& picture, int x, int y) {
    const std::uint8_t* pixel = picture.Row(y) + 3 * static_cast<std::size_t>(x);
    return {pixel[2], pixel[1], pixel[0]};
}

inline void SetColorAt(TPicture& picture, int x, int y, TColor color) {
    std::uint8_t* pixel = picture.Row(y) + 3 * static_cast<std::size_t>(x);
    pixel[0] = color.b;
    pixel[1] = color.g;
    pixel[2] = color.r;
}

using TPixelSet = std::set<std::pair<int, int>>; // (x, y)

// Every pixel that has the colour.
inline TPixelSet PixelsOfColor(const TPicture& picture, TColor color) {
    TPixelSet pixels;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if (ColorAt(picture, x, y) == color) {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

// Every pixel whose colour differs from the background.
inline TPixelSet PixelsNotBackground(const TPicture& picture) {
    TPixelSet pixels;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if (!(ColorAt(picture, x, y) == BackgroundColor)) {
                pixels.insert({x, y});
            }
        }
    }
    return pixels;
}

// The pixels DrawLine sets from a to b, on a fresh picture of the given size.
inline TPixelSet LinePixels(TPixel a, TPixel b, int width, int height) {
    TPicture picture = BlankPicture(width, height);
    DrawLine(picture, a, b, EdgeColor);
    return PixelsOfColor(picture, EdgeColor);
}

// The union of the pixels DrawLine gives the three edges of a triangle.
inline TPixelSet OutlinePixels(TPixel a, TPixel b, TPixel c, int width, int height) {
    TPixelSet outline = LinePixels(a, b, width, height);
    outline.merge(LinePixels(b, c, width, height));
    outline.merge(LinePixels(a, c, width, height));
    return outline;
}

// A filled outline: in every row that the outline touches, all columns from
// its leftmost to its rightmost pixel.
inline TPixelSet RowSpans(const TPixelSet& outline) {
    std::map<int, std::pair<int, int>> spans; // row -> leftmost, rightmost
    for (const auto& [x, y] : outline) {
        auto [span, inserted] = spans.try_emplace(y, x, x);
        if (!inserted) {
            span->second.first = std::min(span->second.first, x);
            span->second.second = std::max(span->second.second, x);
        }
    }
    TPixelSet filled;
    for (const auto& [y, span] : spans) {
        for (int x = span.first; x <= span.second; ++x) {
            filled.insert({x, y});
        }
    }
    return filled;
}

} // namespace zeroset::test
