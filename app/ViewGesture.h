// Turning, zooming and moving the view with the mouse and the keys, as new
// texts of the view's seven fields: the two angles, the distance and the 2-D
// window. The picture is then drawn from what those texts read back as, so a
// turned view is exactly the view a Start with the same texts paints.
//
// Qt-free: the window turns events into gestures, the panel applies them.
#pragma once

#include "app/Params.h"

#include <optional>

namespace zeroset {

// The values of the view's fields, read as the job reads them (the window
// ends rounded through the 6-byte real format).
struct TViewValues {
    double Alfa = 0.0;
    double Beta = 0.0;
    double D = 0.0;
    double X1 = 0.0;
    double X2 = 0.0;
    double Y1 = 0.0;
    double Y2 = 0.0;

    friend bool operator==(const TViewValues&, const TViewValues&) = default;
};

enum class TGestureKind {
    Turn,     // a drag: Dx, Dy pixels moved since the press turn the eye
    Pan,      // a drag: Dx, Dy pixels moved since the press move the window with the picture
    Zoom,     // Steps notches (positive: closer) about the picture point At
    Distance, // Steps notches (positive: nearer) of the eye's distance
    TurnBy,   // Dx degrees less of the horizontal angle, Dy degrees more of the vertical one
};

struct TViewGesture {
    TGestureKind Kind = TGestureKind::Turn;
    double Dx = 0.0;
    double Dy = 0.0;
    double Steps = 0.0;
    // A point of the picture in pixels (column, row), for Zoom.
    double AtX = 0.0;
    double AtY = 0.0;
};

// How far the gestures go: degrees for a pixel of a drag, the degrees of an
// arrow key, the window's shrinking for a notch of the wheel, the distance's.
inline constexpr double DegreesPerPixel = 0.5;
inline constexpr double DegreesPerKey = 5.0;
inline constexpr double ZoomPerStep = 1.25;
inline constexpr double DistancePerStep = 1.1;

// The view fields of texts read as the job reads them; nullopt when one of
// them is not a number in its syntax or is out of range.
std::optional<TViewValues> ReadViewValues(const TFieldTexts& texts);

// The view after gesture, starting from start (the view at the press for a
// drag, the current one otherwise), for a picture of width x height pixels.
// Not yet rounded to what the fields can show: WriteViewTexts does that.
// A zoom that would make the window narrower than a millionth or wider than a
// million units leaves it as it is.
TViewValues ApplyGesture(const TViewValues& start, const TViewGesture& gesture, int width,
                         int height);

// Writes into texts the view fields that a gesture of kind changes (the
// angles, the distance or the window) from values: the angles to a tenth of
// a degree, the horizontal one wrapped into (0, 360] and the vertical one
// kept inside (0, 180); the distance to three significant digits; the window
// ends with enough decimals that a tenth of a pixel of a width x height
// picture shows. Trailing zeros are left off ("60", "1.5").
void WriteViewTexts(const TViewValues& values, TGestureKind kind, int width, int height,
                    TFieldTexts& texts);

// The text of EditY2 derived for a width x height picture from the texts of
// EditX1, EditX2 and EditY1 (Y2Value), written with as many decimals as a
// tenth of a pixel needs (the rule of WriteViewTexts' window ends) and never
// fewer than the two of the panel's SetY2, so that a window whose pixels are
// no finer than a hundredth gets the panel's very text. nullopt when a text
// is malformed; throws TArithmeticFault as Y2Value does.
std::optional<std::string> ProportionalY2Text(const TFieldTexts& texts, int width, int height);

// Copies the seven view fields from one set of texts to another (Home: the
// view of the last Start).
void CopyViewTexts(const TFieldTexts& from, TFieldTexts& to);

} // namespace zeroset
