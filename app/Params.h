// The control panel's fields as plain texts, and their reading into the
// parameters of a surface job: the number syntaxes, the 6-byte real rounding
// of the window and box values, and the rule that keeps the 2-D window in the
// proportions of the view.
//
// Qt-free, so that the command line and the tests read fields the same way the
// panel does.
#pragma once

#include "common/Types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace zeroset {

// The texts of the fifteen number and formula fields, named after their
// edit controls. The defaults are the texts the panel shows at start.
struct TFieldTexts {
    // The formula, the left side of F(x,y,z) = 0 ("Rov" from rovnice, the
    // equation).
    std::string EditRov = "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)"
                          "+54*(x*y*z)+126*(x*y+x*z+y*z)-9*(x^2+y^2+z^2)-9*(x+y+z)+1";
    std::string EditX1 = "-1.5";        // 2-D window: left end
    std::string EditX2 = "1.5";         // 2-D window: right end
    std::string EditY1 = "-1.5";        // 2-D window: bottom end
    std::string EditY2 = "1.5";         // 2-D window: top end, rewritten by SetY2
    std::string EditDefX1 = "-1";       // box ("Definition Set"): lower x bound
    std::string EditDefX2 = "1";        // box: upper x bound
    std::string EditDefY1 = "-1";       // box: lower y bound
    std::string EditDefY2 = "1";        // box: upper y bound
    std::string EditDefZ1 = "-1";       // box: lower z bound
    std::string EditDefZ2 = "1";        // box: upper z bound
    std::string EditNodalPoints = "30"; // nodal points along the longest side of the box
    std::string EditAlfa = "60";        // horizontal angle of the eye, degrees
    std::string EditBeta = "25";        // vertical angle of the eye, degrees
    std::string EditD = "15";           // distance of the eye from the origin
    // The parameters k, n, r, s, t a formula may read (ParameterFields).
    std::string EditK = "0";
    std::string EditN = "0";
    std::string EditR = "0";
    std::string EditS = "0";
    std::string EditT = "0";

    friend bool operator==(const TFieldTexts&, const TFieldTexts&) = default;
};

// How a field's text becomes its parameter.
enum class TFieldSyntax : std::uint8_t {
    Formula, // the text as typed
    Real48,  // real syntax, rounded through the 6-byte real format (ParseReal48)
    Real,    // real syntax, the nearest double (ParseDouble)
    Whole,   // whole number syntax (ParseWhole)
};

// The parameter a field fills: a text, a real or a whole number.
using TParamMember = std::variant<std::string SurfaceParams::*, double SurfaceParams::*,
                                  std::int32_t SurfaceParams::*>;

// Where an edit control sits inside the panel, in pixels.
struct TFieldGeometry {
    int X;
    int Y;
    int Width;
    int Height;
};

// How messages name a field: Group and Name joined by a blank
// ("Definition Set x1"), or Name alone when Group is null. The panel's
// captions show the Group, or the Name of a field without one.
struct TFieldLabel {
    const char* Group;
    const char* Name;
};

// The command line option that sets a field. Consecutive fields with the same
// option take one comma-separated part each, in table order ("--x-range
// LOW,HIGH"); Part names the field's part in the help, and Help, given on the
// option's first field only, describes the option. An Optional part may be
// left off the end of the list; the only one is EditY2, which is then derived
// as SetY2 derives it.
struct TFieldOption {
    const char* Name;
    const char* Part;
    const char* Help;
    bool Optional;
};

// One field of the panel, everything the panel, ReadParams and the command
// line need to know about it.
struct TField {
    const char* Control;            // the edit control's name, also its Qt object name
    std::string TFieldTexts::*Text; // its text
    TParamMember Param;             // the parameter ReadParams fills from it
    // A field of the view: the 2-D window, the angles and the distance, which
    // the gestures change and a redraw of a kept surface takes from the
    // fields; the others decide the samples.
    bool View;
    TFieldSyntax Syntax; // how the text is read
    TFieldLabel Label;
    TFieldGeometry At; // where the panel places the edit control
    TFieldOption Option;
};

// The fields in the order ReadParams reads them. Each row: control, text,
// parameter, view; syntax, label, the edit's place; option.
// clang-format off
inline constexpr std::array<TField, 15> Fields{{
    {"EditRov", &TFieldTexts::EditRov, &SurfaceParams::Formula, false,
     TFieldSyntax::Formula, {nullptr, "Formula"}, {11, 23, 206, 21},
     {"formula", "TEXT", "The left side F of F(x,y,z)=0.", false}},
    {"EditX1", &TFieldTexts::EditX1, &SurfaceParams::X1, true,
     TFieldSyntax::Real48, {"2-D Scale", "x1"}, {213, 211, 39, 21},
     {"window", "X1", "The 2-D window; Y2 is derived for the picture's size (--size) when omitted.", false}},
    {"EditX2", &TFieldTexts::EditX2, &SurfaceParams::X2, true,
     TFieldSyntax::Real48, {"2-D Scale", "x2"}, {258, 211, 40, 21},
     {"window", "X2", nullptr, false}},
    {"EditY1", &TFieldTexts::EditY1, &SurfaceParams::Y1, true,
     TFieldSyntax::Real48, {"2-D Scale", "y1"}, {213, 237, 39, 21},
     {"window", "Y1", nullptr, false}},
    {"EditY2", &TFieldTexts::EditY2, &SurfaceParams::Y2, true,
     TFieldSyntax::Real48, {"2-D Scale", "y2"}, {258, 237, 40, 21},
     {"window", "Y2", nullptr, true}},
    {"EditDefX1", &TFieldTexts::EditDefX1, &SurfaceParams::DefX1, false,
     TFieldSyntax::Real48, {"Definition Set", "x1"}, {40, 80, 41, 21},
     {"x-range", "LOW", "The box along x: lower and upper bound.", false}},
    {"EditDefX2", &TFieldTexts::EditDefX2, &SurfaceParams::DefX2, false,
     TFieldSyntax::Real48, {"Definition Set", "x2"}, {88, 80, 41, 21},
     {"x-range", "HIGH", nullptr, false}},
    {"EditDefY1", &TFieldTexts::EditDefY1, &SurfaceParams::DefY1, false,
     TFieldSyntax::Real48, {"Definition Set", "y1"}, {40, 104, 41, 21},
     {"y-range", "LOW", "The box along y: lower and upper bound.", false}},
    {"EditDefY2", &TFieldTexts::EditDefY2, &SurfaceParams::DefY2, false,
     TFieldSyntax::Real48, {"Definition Set", "y2"}, {88, 104, 41, 21},
     {"y-range", "HIGH", nullptr, false}},
    {"EditDefZ1", &TFieldTexts::EditDefZ1, &SurfaceParams::DefZ1, false,
     TFieldSyntax::Real48, {"Definition Set", "z1"}, {40, 128, 41, 21},
     {"z-range", "LOW", "The box along z: lower and upper bound.", false}},
    {"EditDefZ2", &TFieldTexts::EditDefZ2, &SurfaceParams::DefZ2, false,
     TFieldSyntax::Real48, {"Definition Set", "z2"}, {88, 128, 41, 21},
     {"z-range", "HIGH", nullptr, false}},
    {"EditNodalPoints", &TFieldTexts::EditNodalPoints, &SurfaceParams::NodalPoints, false,
     TFieldSyntax::Whole, {nullptr, "No of Nodal Points"}, {240, 80, 49, 21},
     {"nodal-points", "N", "Nodal points along the longest side of the box.", false}},
    {"EditAlfa", &TFieldTexts::EditAlfa, &SurfaceParams::Alfa, true,
     TFieldSyntax::Real, {nullptr, "Horizont. angle"}, {124, 185, 39, 21},
     {"horizontal-angle", "DEG", "Horizontal angle of the eye, degrees.", false}},
    {"EditBeta", &TFieldTexts::EditBeta, &SurfaceParams::Beta, true,
     TFieldSyntax::Real, {nullptr, "Vertical angle"}, {124, 211, 39, 21},
     {"vertical-angle", "DEG", "Vertical angle of the eye, degrees.", false}},
    {"EditD", &TFieldTexts::EditD, &SurfaceParams::D, true,
     TFieldSyntax::Real, {nullptr, "Center Dist"}, {124, 237, 39, 21},
     {"distance", "D", "Distance of the eye from the origin.", false}},
}};
// clang-format on

// The field whose edit control is named control; usable in constant
// expressions, where an unknown name stops the build.
constexpr const TField& FieldNamed(std::string_view control) {
    for (const TField& field : Fields) {
        if (control == field.Control) {
            return field;
        }
    }
    throw std::invalid_argument("no field has this control name");
}

// One of the five parameters a formula may read besides x, y and z. Every
// parameter is read as the box fields are (6-byte real syntax, ParseReal48)
// and is 0 by default, so a formula that never names it is unaffected.
struct TParameterField {
    char Name;                      // as typed in a formula and after --set: 'k'
    const char* Control;            // the edit control's name, also its Qt object name
    std::string TFieldTexts::*Text; // its text
    double SurfaceParams::*Param;   // the parameter ReadParams fills from it
};

// The parameters in the order ReadParams reads them, after Fields.
// clang-format off
inline constexpr std::array<TParameterField, 5> ParameterFields{{
    {'k', "EditK", &TFieldTexts::EditK, &SurfaceParams::K},
    {'n', "EditN", &TFieldTexts::EditN, &SurfaceParams::N},
    {'r', "EditR", &TFieldTexts::EditR, &SurfaceParams::R},
    {'s', "EditS", &TFieldTexts::EditS, &SurfaceParams::S},
    {'t', "EditT", &TFieldTexts::EditT, &SurfaceParams::T},
}};
// clang-format on

// The parameter named name, in either case ('T' and 't'); null for any other
// name.
const TParameterField* FindParameter(std::string_view name) noexcept;

// How messages name a parameter: "Parameter k".
std::string ParameterLabel(const TParameterField& parameter);

// How messages name a field: "Definition Set x1", "Horizont. angle".
std::string FieldLabel(const TField& field);

// The value an option of the fields takes, as the help names it: the parts
// of the consecutive fields that share field's option, comma-separated, the
// optional ones in brackets ("X1,X2,Y1[,Y2]"); field is any of them.
std::string OptionValueName(const TField& field);

// What the panel's tooltip on a field says: what the field is, what it
// accepts and the command-line option that sets it, one line each.
std::string FieldToolTip(const TField& field);

// The same for a parameter field.
std::string ParameterToolTip(const TParameterField& parameter);

// A field whose text is not a number in the field's syntax.
struct TMalformedField {
    std::string Control; // the control's name, e.g. "EditAlfa"
    std::string Label;   // how messages name it, e.g. "Horizont. angle" (FieldLabel)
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

// Reads every field into the parameters of a job, each with its syntax, in the
// order of Fields (EditRov, EditX1, EditX2, EditY1, EditY2, the box,
// EditNodalPoints, EditAlfa, EditBeta, EditD), then the parameters of
// ParameterFields (EditK .. EditT). Returns the first field that does not hold a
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

// The value behind Y2Text, not yet rounded to a text; nullopt and throws as
// Y2Text does.
std::optional<double> Y2Value(std::string_view x1, std::string_view x2, std::string_view y1,
                              int width, int height);

} // namespace zeroset
