// Filling a triangle given by its corner pixels.
#pragma once

#include "common/Types.h"
#include "render/Picture.h"

#include <cstdint>

namespace zeroset {

// Paints the triangle p1, p2, p3 in r, g, b: draws its outline with PaintLine
// in MarkerColor (p1-p2, p2-p3, p1-p3), then fills every row of the bounding
// box from its leftmost to its rightmost marker pixel, markers included.
// Reads: the picture's pixels inside the bounding box (a marker pixel already
// there counts as outline). Guarantees: nothing changes outside the bounding
// box, nothing at all if a corner lies outside the picture, and no marker
// pixel survives inside the box. Allocates nothing.
void FillTriangle(TPicture& picture, TPixel p1, TPixel p2, TPixel p3, std::uint8_t r,
                  std::uint8_t g, std::uint8_t b);

inline void FillTriangle(TPicture& picture, TPixel p1, TPixel p2, TPixel p3, TColor color) {
    FillTriangle(picture, p1, p2, p3, color.r, color.g, color.b);
}

// The triangle p1, p2, p3 as a job paints it: leaves the picture exactly as
// FillTriangle in fill followed by DrawLine in edge for p1-p2, p2-p3 and
// p3-p1 would, byte for byte, marker pixels already in the box included.
// Faster: the outline is traced into row runs instead of being drawn in
// MarkerColor and searched for, every row is written once through its row
// pointer, and a picture that vouches for holding no marker pixel
// (TPicture::HoldsNoMarker) is not searched at all. Allocates nothing.
void FillOutlinedTriangle(TPicture& picture, TPixel p1, TPixel p2, TPixel p3, TColor fill,
                          TColor edge);

} // namespace zeroset
