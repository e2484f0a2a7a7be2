// Drawing in space: points go through the viewing transformation to pixels,
// and the pixels to DrawLine and FillTriangle. Every use of a point projects it
// afresh; the computation is the same each time, so a corner always lands on
// the same pixel and the edges cover exactly the outline the fill drew.
//
// Arithmetic faults of the projection or the pixel mapping raise
// TArithmeticFault before the shape is drawn; what was drawn earlier stays.
#pragma once

#include "common/Types.h"
#include "render/Picture.h"
#include "render/ViewTransform.h"

#include <cstdint>

namespace zeroset {

// The pixel of a point of space: CentralProject, PlaneCoords, then ColumnOf
// and RowOf.
TPixel PixelOf(const TViewState& view, TVector3 p);

// The image of the segment p-q, drawn only if both end pixels lie inside the
// picture.
void DrawSegment3D(TPicture& picture, const TViewState& view, TVector3 p, TVector3 q,
                   std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The image of the triangle p1, p2, p3 filled, only if all three corner pixels
// lie inside the picture.
void DrawTriangle3D(TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                    TVector3 p3, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The images of the edges p1-p2, p2-p3 and p3-p1, each drawn only if both of
// its end pixels lie inside the picture.
void DrawTriangleEdges3D(TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                         TVector3 p3, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// A surface triangle as a job paints it: leaves the picture, and raises the
// fault, exactly as DrawTriangle3D in fill followed by DrawTriangleEdges3D in
// edge would. Each corner is projected once instead of three times and the
// fill and edges are written in one pass over the rows (FillOutlinedTriangle).
// When a corner's projection would fault, the two operations above run
// instead and raise it where they do; nothing of the triangle is drawn before.
void DrawSurfaceTriangle3D(TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                           TVector3 p3, TColor fill, TColor edge);

inline void DrawSegment3D(TPicture& picture, const TViewState& view, TVector3 p, TVector3 q,
                          TColor color) {
    DrawSegment3D(picture, view, p, q, color.r, color.g, color.b);
}
inline void DrawTriangle3D(TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                           TVector3 p3, TColor color) {
    DrawTriangle3D(picture, view, p1, p2, p3, color.r, color.g, color.b);
}
inline void DrawTriangleEdges3D(TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                                TVector3 p3, TColor color) {
    DrawTriangleEdges3D(picture, view, p1, p2, p3, color.r, color.g, color.b);
}

} // namespace zeroset
