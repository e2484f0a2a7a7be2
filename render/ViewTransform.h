// From a point of space to a pixel of the picture: the eye and the picture
// plane (SetPerspective), the central projection onto that plane
// (CentralProject), coordinates in the plane (PlaneCoords), and the 2-D window
// of plane coordinates mapped onto the pixels (SetWindow, ColumnOf, RowOf).
//
// Arithmetic faults (a division by zero, a result beyond the double range, an
// invalid operation) raise TArithmeticFault at the operation that produces
// them, found by explicit checks; a result that is already infinite or NaN
// because an argument was is passed on as IEEE arithmetic would.
#pragma once

#include "common/Types.h"
#include "render/PaintList.h"

#include <cstdint>
#include <string_view>

namespace zeroset {

// A vector of the picture plane in its basis: u to the right, v upward.
struct TPlaneVector {
    double u = 0.0;
    double v = 0.0;

    friend bool operator==(const TPlaneVector&, const TPlaneVector&) = default;
};

// The picture plane's basis written by rows: row x is the image in the plane
// of the unit vector of the x axis, and so on; the u entries down the rows
// make the unit vector of the picture's rightward axis, the v entries that of
// its upward axis.
struct TBasis {
    TPlaneVector x;
    TPlaneVector y;
    TPlaneVector z;

    friend bool operator==(const TBasis&, const TBasis&) = default;
};

// Everything the drawing in space reads. All zero until the first job sets the
// window and the perspective.
struct TViewState {
    TVector3 Eye;    // centre of projection
    TVector3 Normal; // unit normal of the picture plane, from the origin toward the eye
    TBasis Basis;
    double ScaleX = 0.0;  // pixels per unit of u
    double ScaleY = 0.0;  // pixels per unit of v
    double OriginX = 0.0; // column at which u = 0
    double OriginY = 0.0; // row at which v = 0
};

// Maps the window [x1, x2] x [y1, y2] of plane coordinates onto a picture of
// width x height pixels: u = x1 on column 0, u = x2 on column width, v = y2 on
// row 0, v = y1 on row height. x1 = x2 or y1 = y2 raises a division fault.
// x2 < x1 (or y2 < y1) mirrors the picture.
void SetWindow(TViewState& view, int width, int height, double x1, double x2, double y1, double y2);

// The column of u and the row of v, rounded to the nearest integer with halves
// to even. Beyond the range of a 32-bit integer (or NaN) raises an invalid
// operation fault.
std::int32_t ColumnOf(const TViewState& view, double u);
std::int32_t RowOf(const TViewState& view, double v);

// The position of p in the picture before rounding: the column and row that
// ColumnOf and RowOf compute from p's plane coordinates and then round (halves
// to even) to its pixel. Where PixelOf gives a pixel, rounding these gives
// the same one. Raises the faults of CentralProject and PlaneCoords; a column
// or row beyond the double range comes back infinite.
TPicturePoint PicturePointOf(const TViewState& view, TVector3 p);

// True when the pixel that point rounds to lies inside a picture of
// width x height pixels (NaN never does).
bool RoundsIntoPicture(TPicturePoint point, int width, int height) noexcept;

// Places the eye at distance d from the origin, alfa degrees round from the x
// axis and beta degrees up, and builds the picture plane through the origin
// facing it: writes Eye, Normal and Basis. For 0 < alfa <= 360 and
// 0 < beta <= 180 the basis is, up to rounding, u = (-sin A, cos A, 0) and
// v = (-cos A sin B, -sin A sin B, cos B). alfa = 0 or beta = 0 exactly raise
// a division fault.
void SetPerspective(TViewState& view, double alfa, double beta, double d);

// The point where the line from Eye through p meets the picture plane. A point
// in the plane through the eye parallel to the picture plane raises a division
// fault; a point behind the eye is projected through it, nothing is clipped.
TVector3 CentralProject(const TViewState& view, TVector3 p);

// The plane coordinates (u, v) of a point q of the picture plane.
TPlaneVector PlaneCoords(const TViewState& view, TVector3 q);

// The pixels of p1, p2 and p3, each by exactly the operations of
// CentralProject, PlaneCoords, ColumnOf and RowOf in their order, for when
// none of them faults: then writes the pixels they give and returns true.
// Returns false, writing nothing and raising nothing, when any of them would
// fault for any corner (or a value on the way is already infinite or NaN),
// and may for a coordinate of exactly -2^31; the caller then takes the
// checked path itself, which raises the fault or gives the same pixels.
bool TryTrianglePixels(const TViewState& view, TVector3 p1, TVector3 p2, TVector3 p3, TPixel& a1,
                       TPixel& a2, TPixel& a3) noexcept;

// b - a, component by component.
TVector3 VecDiff(TVector3 a, TVector3 b);
// a.x b.x + a.y b.y + a.z b.z, summed left to right.
double VecDot(TVector3 a, TVector3 b);
// The square root of VecDot(a, a).
double VecLength(TVector3 a);

// Viewpoints whose angles give no basis of the picture plane. Exactly 0 is let
// through on purpose: SetPerspective then raises its division fault.
enum class TViewAngleError {
    None,
    Horizontal, // alfa outside 0 <= alfa <= 360 (or NaN)
    Vertical,   // beta outside 0 <= beta <= 180 (or NaN)
};

// The first problem of alfa, then of beta; None when both may be used.
TViewAngleError CheckViewAngles(double alfa, double beta) noexcept;

// The refusal shown to the user; empty for None.
std::string_view ViewAngleErrorText(TViewAngleError error) noexcept;

} // namespace zeroset
