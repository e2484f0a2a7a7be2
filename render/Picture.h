// The picture a job paints: W x H pixels, 3 bytes each stored blue, green,
// red, rows from the top, with no padding between rows (a row is 3 W bytes),
// and the two raster operations every other drawing goes through: clearing to
// one colour and the digital line.
#pragma once

#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeroset {

class TPicture {
public:
    // A new picture of W x H pixels; the bytes are not cleared to any colour
    // that means something (ClearPicture does that). A negative size counts
    // as 0.
    void SetPicture(int width, int height);

    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    std::size_t BytesPerRow() const noexcept { return 3 * static_cast<std::size_t>(width_); }

    // Write access to row y. Since anything may be written through it, the
    // picture stops vouching that it holds no marker pixel (HoldsNoMarker).
    std::uint8_t* Row(int y) noexcept {
        holdsNoMarker_ = false;
        return RowStart(y);
    }
    const std::uint8_t* Row(int y) const noexcept {
        return bytes_.data() + static_cast<std::size_t>(y) * BytesPerRow();
    }
    const std::uint8_t* Bytes() const noexcept { return bytes_.data(); }
    std::size_t ByteCount() const noexcept { return bytes_.size(); }

    // True when certainly no pixel holds MarkerColor: after SetPicture, after
    // ClearPicture in another colour, and then for as long as only the
    // drawing operations below write, in other colours. Write access through
    // Row ends it until the next clear. False means only "not known": the
    // triangle fill then searches the picture for marker pixels.
    bool HoldsNoMarker() const noexcept { return holdsNoMarker_; }

private:
    // The drawing operations write through RowStart, which keeps the promise,
    // and settle it themselves with KeepsNoMarker for what they drew.
    friend void ClearPicture(TPicture& picture, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    friend void DrawLine(TPicture& picture, TPixel p1, TPixel p2, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b);
    friend void FillTriangle(TPicture& picture, TPixel p1, TPixel p2, TPixel p3, std::uint8_t r,
                             std::uint8_t g, std::uint8_t b);
    friend void FillOutlinedTriangle(TPicture& picture, TPixel p1, TPixel p2, TPixel p3,
                                     TColor fill, TColor edge);

    std::uint8_t* RowStart(int y) noexcept {
        return bytes_.data() + static_cast<std::size_t>(y) * BytesPerRow();
    }
    // Pixels were just drawn in r, g, b (and no marker pixel was left by any
    // other means).
    void KeepsNoMarker(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
        if (r == MarkerColor.r && g == MarkerColor.g && b == MarkerColor.b) {
            holdsNoMarker_ = false;
        }
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> bytes_;
    bool holdsNoMarker_ = true;
};

// Sets every pixel to the colour r, g, b (stored b, g, r), row by row from the
// top.
void ClearPicture(TPicture& picture, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Sets the pixels of the digital line from p1 to p2, both ends included, to
// r, g, b; sets nothing at all if either end lies outside the picture (no
// clipping). The pixels do not depend on the order of the ends. Integer walk,
// allocates nothing.
void DrawLine(TPicture& picture, TPixel p1, TPixel p2, std::uint8_t r, std::uint8_t g,
              std::uint8_t b);

inline void ClearPicture(TPicture& picture, TColor color) {
    ClearPicture(picture, color.r, color.g, color.b);
}
inline void DrawLine(TPicture& picture, TPixel p1, TPixel p2, TColor color) {
    DrawLine(picture, p1, p2, color.r, color.g, color.b);
}

// True when the pixel lies inside the picture.
inline bool Contains(const TPicture& picture, TPixel p) noexcept {
    return p.x >= 0 && p.x < picture.Width() && p.y >= 0 && p.y < picture.Height();
}

} // namespace zeroset
