// The control panel's fields as plain texts, and their reading into the
// parameters of a surface job: the number syntaxes, the 6-byte real rounding
// of the window and box values, and the rule that keeps the 2-D window in the
// proportions of the view.
//
// Qt-free, so that the command line and the tests read fields the same way the
// panel does.
#pragma once

#include "common/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zeroset {

// The texts of the fifteen number and formula fields, named after their
// controls. The defaults are the texts the panel shows at start.
struct TFieldTexts {
    std::string EditRov = "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)"
                          "+54*(x*y*z)+126*(x*y+x*z+y*z)-9*(x^2+y^2+z^2)-9*(x+y+z)+1";
    std::string EditX1 = "-1.5";
    std::string EditX2 = "1.5";
    std::string EditY1 = "-1.5";
    std::string EditY2 = "1.5";
    std::string EditDefX1 = "-1";
    std::string EditDefX2 = "1";
    std::string EditDefY1 = "-1";
    std::string EditDefY2 = "1";
    std::string EditDefZ1 = "-1";
    std::string EditDefZ2 = "1";
    std::string EditNodalPoints = "30";
    std::string EditAlfa = "60";
    std::string EditBeta = "25";
    std::string EditD = "15";

    friend bool operator==(const TFieldTexts&, const TFieldTexts&) = default;
};

// A field whose text is not a number in the field's syntax.
struct TMalformedField {
    std::string Control; // the control's name, e.g. "EditAlfa"
    std::string Label;   // how the panel labels it, e.g. "Horizont. angle"
    std::string Text;    // the text as typed

    friend bool operator==(const TMalformedField&, const TMalformedField&) = default;
};

// Real number syntax: leading blanks, an optional sign, decimal digits with an
// optional decimal point ("5." and ".5" both count, "." alone does not), an
// optional exponent (E or e, an optional sign, at least one digit), and
// nothing after it. Returns false for anything else, including a comma.
bool IsRealText(std::string_view text) noexcept;

// The real number a text holds, converted to the nearest double; nullopt when
// the text is malformed. Throws TArithmeticFault(Overflow) when the value is
// too large for a double.
std::optional<double> ParseDouble(std::string_view text);

// The real number a text holds, rounded through the 6-byte real format:
// converted with a 64-bit significand, rounded to a 40-bit significand with
// halves away from zero, then flushed to 0 below 2^-128. nullopt when the text
// is malformed; throws TArithmeticFault(Overflow) at 2^127 or more.
std::optional<double> ParseReal48(std::string_view text);

// Rounds a value to the 6-byte real format (see ParseReal48).
double RoundToReal48(long double value);

// Whole number syntax: leading blanks, an optional sign, then decimal digits
// or "$" and hexadecimal digits. nullopt when the text is malformed or the
// value does not fit a signed 32-bit integer.
std::optional<std::int32_t> ParseWhole(std::string_view text);

// Reads every field into the parameters of a job, in the panel's order
// (EditRov, EditX1, EditX2, EditY1, EditY2, the box, EditNodalPoints,
// EditAlfa, EditBeta, EditD). Returns the first field that does not hold a
// number in its syntax instead; throws TArithmeticFault(Overflow) at the first
// value out of range, if that comes before any malformed field.
std::variant<SurfaceParams, TMalformedField> ReadParams(const TFieldTexts& texts);

// The upper end of the 2-D window that keeps the window in the proportions of
// a view client area of width x height pixels: height * (x2 - x1) / width + y1,
// in that order. Throws TArithmeticFault when a step leaves the double range
// (or divides by a zero width).
double ComputeY2(double x1, double x2, double y1, int width, int height);

// A value in fixed-point notation with exactly two decimals; the exact binary
// value is rounded at the second decimal with halves away from zero, and a
// value that rounds to zero is "0.00", without a sign.
std::string FormatTwoDecimals(double value);

// The new text of EditY2 for the texts of EditX1, EditX2 and EditY1 and the
// view's client size; nullopt when one of the texts is malformed (EditY2 then
// keeps its text). Throws TArithmeticFault when a typed or computed value is
// too large for a double.
std::optional<std::string> Y2Text(std::string_view x1, std::string_view x2, std::string_view y1,
                                  int width, int height);

} // namespace zeroset
