// The picture a job paints: W x H pixels, 3 bytes each stored blue, green,
// red, rows from the top, with no padding between rows (a row is 3 W bytes),
// and the raster operations every other drawing goes through: clearing to one
// colour and the digital line.
//
// A drawing operation, in this file or anywhere else, writes its pixels
// through TPicture::RowToDraw and tells the picture each colour it leaves with
// TPicture::Drew. From that the picture keeps its promise of holding no
// marker pixel (HoldsNoMarker), which lets the triangle fill skip its search
// for them.
#pragma once

#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeroset {

class TPicture {
public:
    // A new picture of W x H pixels; the bytes are not cleared to any colour
    // that means something (Clear does that). A negative size counts as 0.
    void SetPicture(int width, int height);

    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    std::size_t BytesPerRow() const noexcept { return 3 * static_cast<std::size_t>(width_); }

    // Sets every pixel to color, row by row from the top.
    void Clear(TColor color) noexcept;

    const std::uint8_t* Row(int y) const noexcept { return bytes_.data() + Offset(y); }
    const std::uint8_t* Bytes() const noexcept { return bytes_.data(); }
    std::size_t ByteCount() const noexcept { return bytes_.size(); }

    // Write access to row y for any writer. Since anything may be written
    // through it, the picture stops vouching that it holds no marker pixel
    // until the next Clear.
    std::uint8_t* Row(int y) noexcept {
        holdsNoMarker_ = false;
        return bytes_.data() + Offset(y);
    }

    // Write access to row y for a drawing operation, which tells the picture
    // with Drew every colour it leaves in it. Pixels written in a colour and
    // covered again before the operation returns need no telling.
    std::uint8_t* RowToDraw(int y) noexcept { return bytes_.data() + Offset(y); }

    // A drawing operation left pixels in color.
    void Drew(TColor color) noexcept {
        if (color == MarkerColor) {
            holdsNoMarker_ = false;
        }
    }

    // True when certainly no pixel holds MarkerColor: after SetPicture, after
    // Clear in another colour, and then for as long as every colour told with
    // Drew is another. Write access through Row ends it until the next Clear.
    // False means only "not known": the triangle fill then searches the
    // picture for marker pixels.
    bool HoldsNoMarker() const noexcept { return holdsNoMarker_; }

private:
    std::size_t Offset(int y) const noexcept { return static_cast<std::size_t>(y) * BytesPerRow(); }

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> bytes_;
    bool holdsNoMarker_ = true;
};

// Writes one pixel into a fetched row: blue, green, red is the byte order a
// 24-bit bitmap keeps.
inline void PutPixel(std::uint8_t* row, int x, TColor color) noexcept {
    std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(x);
    pixel[0] = color.b;
    pixel[1] = color.g;
    pixel[2] = color.r;
}

// True when the pixel lies inside the picture.
inline bool Contains(const TPicture& picture, TPixel p) noexcept {
    return p.x >= 0 && p.x < picture.Width() && p.y >= 0 && p.y < picture.Height();
}

// Sets every pixel to the colour r, g, b (stored b, g, r), row by row from the
// top.
inline void ClearPicture(TPicture& picture, TColor color) noexcept {
    picture.Clear(color);
}
inline void ClearPicture(TPicture& picture, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b) noexcept {
    picture.Clear({r, g, b});
}

// The memory a picture of width x height pixels takes from its making to its
// file: its own three bytes a pixel and as many again for the copy an image
// writer may make of it.
std::uint64_t PictureBytes(int width, int height) noexcept;

// Sets the pixels of the digital line from p1 to p2, both ends included, to
// color through RowToDraw, and returns true; sets nothing at all and returns
// false if either end lies outside the picture (no clipping). The pixels do
// not depend on the order of the ends. Integer walk, allocates nothing.
// Tells the picture nothing: for a drawing operation that draws a line as a
// step of its own and tells the picture what it left when done.
bool PaintLine(TPicture& picture, TPixel p1, TPixel p2, TColor color) noexcept;

// The line of PaintLine as a drawing of its own.
inline void DrawLine(TPicture& picture, TPixel p1, TPixel p2, TColor color) noexcept {
    if (PaintLine(picture, p1, p2, color)) {
        picture.Drew(color);
    }
}
inline void DrawLine(TPicture& picture, TPixel p1, TPixel p2, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b) noexcept {
    DrawLine(picture, p1, p2, TColor{r, g, b});
}

} // namespace zeroset
