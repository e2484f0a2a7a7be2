// A picture as the triangles it paints, in paint order and at their unrounded
// positions: what the vector files (SVG, PDF) are written from. Both styles
// fill one: the classic style every painted triangle with its black outline,
// the shaded style its visible triangles from back to front in their flat
// shade.
#pragma once

#include "common/Types.h"

#include <array>
#include <vector>

namespace zeroset {

// A point of the picture in pixels: column to the right, row downwards, not
// rounded (the raster picture rounds the same values to whole pixels).
struct TPicturePoint {
    double Column = 0.0;
    double Row = 0.0;
};

struct TPaintedTriangle {
    std::array<TPicturePoint, 3> Corners;
    TColor Fill;
    bool Outline = false; // a black outline drawn over the fill
};

struct TPaintList {
    int Width = PictureWidth;
    int Height = PictureHeight;
    TColor Background = BackgroundColor;
    std::vector<TPaintedTriangle> Triangles; // in paint order
};

} // namespace zeroset
