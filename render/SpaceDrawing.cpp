#include "render/SpaceDrawing.h"

#include "render/TriangleFill.h"

namespace zeroset {

namespace {

// Column then row, so that a fault in the column is the one reported.
TPixel PixelOfPlanePoint(const TViewState& view, TPlaneVector uv) {
    const std::int32_t column = ColumnOf(view, uv.u);
    const std::int32_t row = RowOf(view, uv.v);
    return {column, row};
}

} // namespace

TPixel PixelOf(const TViewState& view, TVector3 p) {
    return PixelOfPlanePoint(view, PlaneCoords(view, CentralProject(view, p)));
}

void DrawSegment3D(TPicture& picture, const TViewState& view, TVector3 p, TVector3 q,
                   std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Both ends through the plane first, then both pixels.
    const TPlaneVector uvP = PlaneCoords(view, CentralProject(view, p));
    const TPlaneVector uvQ = PlaneCoords(view, CentralProject(view, q));
    const TPixel pixelP = PixelOfPlanePoint(view, uvP);
    const TPixel pixelQ = PixelOfPlanePoint(view, uvQ);
    DrawLine(picture, pixelP, pixelQ, r, g, b);
}

void DrawTriangle3D(TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                    TVector3 p3, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // All three projections, then all three plane coordinates, then the
    // pixels: the order decides which fault comes first.
    const TVector3 q1 = CentralProject(view, p1);
    const TVector3 q2 = CentralProject(view, p2);
    const TVector3 q3 = CentralProject(view, p3);
    const TPlaneVector uv1 = PlaneCoords(view, q1);
    const TPlaneVector uv2 = PlaneCoords(view, q2);
    const TPlaneVector uv3 = PlaneCoords(view, q3);
    const TPixel a1 = PixelOfPlanePoint(view, uv1);
    const TPixel a2 = PixelOfPlanePoint(view, uv2);
    const TPixel a3 = PixelOfPlanePoint(view, uv3);
    FillTriangle(picture, a1, a2, a3, r, g, b);
}

void DrawTriangleEdges3D(TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                         TVector3 p3, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    DrawSegment3D(picture, view, p1, p2, r, g, b);
    DrawSegment3D(picture, view, p2, p3, r, g, b);
    DrawSegment3D(picture, view, p3, p1, r, g, b);
}

void DrawSurfaceTriangle3D(TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                           TVector3 p3, TColor fill, TColor edge) {
    // The projection of a point is deterministic, so the pixels found once
    // here are the ones the fill and each of the edges would find again.
    TPixel a1;
    TPixel a2;
    TPixel a3;
    if (TryTrianglePixels(view, p1, p2, p3, a1, a2, a3)) [[likely]] {
        FillOutlinedTriangle(picture, a1, a2, a3, fill, edge);
        return;
    }
    // A step would fault (or has a non-finite value to pass on): the
    // reference operations take over. DrawTriangle3D projects all three
    // corners before it draws, so a fault leaves this triangle undrawn.
    DrawTriangle3D(picture, view, p1, p2, p3, fill);
    DrawTriangleEdges3D(picture, view, p1, p2, p3, edge);
}

} // namespace zeroset
