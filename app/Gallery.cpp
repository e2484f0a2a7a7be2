/*
 * Holds a fixed table of example surfaces and turns its rows into field texts, list lines and file
 * name stems. The table is built at compile time, and two static assertions stop the build when
 * names repeat or the parameter order drifts from the fields. A caller gets a row by walking
 * Examples or by name through FindExample, then passes it to ExampleFieldTexts for a job's input
 * or to ExampleLine for display. SuggestedFileStem goes the other way, from field texts back to a
 * row's name, by comparing formulas. Nothing here changes after start-up, so the functions need no
 * order of calls.
 */
#include "app/Gallery.h"

#include <algorithm>

namespace zeroset {

namespace {

// The hyperboloids x^2+y^2-z^2 = t pass through the double cone at t = 0:
// one sheet above it, two below.
constexpr TExampleAnimation HyperboloidAnimation{'t', "-0.25", "0.25"};

// The compiler joins the two literals into one text with nothing between them, so the second must
// begin with its own sign.
constexpr const char* DefaultFormula =
    "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*(x*y+x*z+y*z)"
    "-9*(x^2+y^2+z^2)-9*(x+y+z)+1";

// Each row: name, title, description, formula; box; nodal points; horizontal and
// vertical angle, distance; window X1, X2, Y1; parameters k, n, r, s, t;
// animation.
// clang-format off
constexpr std::array<TExample, 13> Gallery{{
    {"sphere", "Sphere", "A sphere of radius 0.8 about the origin",
     "x^2+y^2+z^2-0.64",
     {"-1", "1", "-1", "1", "-1", "1"}, "25", "60", "25", "15", {"-1.5", "1.5", "-1.5"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"torus", "Torus", "A torus: r is the radius of its centre circle, t that of its tube",
     "(x^2+y^2+z^2+r^2-t^2)^2-4*r^2*(x^2+y^2)",
     {"-1", "1", "-1", "1", "-0.4", "0.4"}, "41", "60", "35", "15", {"-1.5", "1.5", "-1.5"},
     {"0", "0", "0.65", "0", "0.3"}, nullptr},
    {"cayley", "Cayley cubic", "Cayley's nodal cubic, four cone points at (1/2,1/2,1/2) with an odd number of minus signs",
     "4*(x^2+y^2+z^2)+16*x*y*z-1",
     {"-1.5", "1.5", "-1.5", "1.5", "-1.5", "1.5"}, "61", "30", "25", "15", {"-2.7", "2.7", "-2.7"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"clebsch", "Clebsch diagonal cubic", "Clebsch's diagonal cubic, the surface that holds 27 real lines (the default)",
     DefaultFormula,
     {"-1", "1", "-1", "1", "-1", "1"}, "30", "60", "25", "15", {"-1.5", "1.5", "-1.5"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"kummer", "Kummer quartic", "A Kummer quartic with 16 cone points, cut off by the box",
     "(x^2+y^2+z^2-2.25)^2-(3*2.25-1)/(3-2.25)*(1-z-sqrt(2)*x)*(1-z+sqrt(2)*x)*(1+z+sqrt(2)*y)*(1+z-sqrt(2)*y)",
     {"-2.5", "2.5", "-2.5", "2.5", "-2.5", "2.5"}, "51", "60", "25", "25", {"-5", "5", "-5"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"barth", "Barth sextic", "Barth's sextic, 65 cone points in icosahedral symmetry",
     "4*((3+sqrt(5))/2*x^2-y^2)*((3+sqrt(5))/2*y^2-z^2)*((3+sqrt(5))/2*z^2-x^2)-(2+sqrt(5))*(x^2+y^2+z^2-1)^2",
     {"-1.2", "1.2", "-1.2", "1.2", "-1.2", "1.2"}, "61", "60", "25", "15", {"-2", "2", "-2"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"chmutov", "Chmutov octic", "A Chmutov octic: many small bubbles along the axes of a cube",
     "x^8+y^8+z^8-2*x^6-2*y^6-2*z^6+1.25*x^4+1.25*y^4+1.25*z^4-0.25*x^2-0.25*y^2-0.25*z^2+0.03125",
     {"-1.2", "1.2", "-1.2", "1.2", "-1.2", "1.2"}, "41", "60", "25", "15", {"-2", "2", "-2"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"gyroid", "Gyroid", "Schoen's gyroid, a triply periodic minimal surface, one period each way",
     "sin(x)*cos(y)+sin(y)*cos(z)+sin(z)*cos(x)",
     {"-3.1416", "3.1416", "-3.1416", "3.1416", "-3.1416", "3.1416"}, "41", "60", "25", "30", {"-6", "6", "-6"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"schwarz-p", "Schwarz P surface", "Schwarz's P surface, a triply periodic minimal surface",
     "cos(x)+cos(y)+cos(z)",
     {"-4", "4", "-4", "4", "-4", "4"}, "41", "60", "25", "30", {"-5.5", "5.5", "-5.5"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"double-cone", "Double cone", "A double cone, its apex at the origin",
     "x^2+y^2-z^2",
     {"-1", "1", "-1", "1", "-1", "1"}, "31", "60", "20", "15", {"-1.5", "1.5", "-1.5"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"whitney", "Whitney umbrella", "Whitney's umbrella, a surface that crosses itself along a half line",
     "x^2-y^2*z",
     {"-1", "1", "-1", "1", "-1", "1"}, "40", "30", "25", "15", {"-1.5", "1.5", "-1.5"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"heart", "Taubin heart", "Taubin's heart, a sextic",
     "(x^2+9/4*y^2+z^2-1)^3-x^2*z^3-9/80*y^2*z^3",
     {"-1.5", "1.5", "-1.5", "1.5", "-1.5", "1.5"}, "51", "90", "15", "15", {"-2", "2", "-2"},
     {"0", "0", "0", "0", "0"}, nullptr},
    {"hyperboloids", "Hyperboloids", "Hyperboloids x^2+y^2-z^2=t: one sheet for t>0, the double cone at 0, two sheets below",
     "x^2+y^2-z^2-t",
     {"-1", "1", "-1", "1", "-1", "1"}, "30", "60", "20", "15", {"-1.5", "1.5", "-1.5"},
     {"0", "0", "0", "0", "0.1"}, &HyperboloidAnimation},
}};
// clang-format on

constexpr bool NamesAreUnique() {
    for (std::size_t a = 0; a < Gallery.size(); ++a) {
        // Starting at a + 1 compares each pair once and keeps a row from being compared with
        // itself.
        for (std::size_t b = a + 1; b < Gallery.size(); ++b) {
            // The string_view on the left makes this compare characters; two plain const char*
            // would compare addresses.
            if (std::string_view(Gallery[a].Name) == Gallery[b].Name) {
                return false;
            }
        }
    }
    return true;
}
static_assert(NamesAreUnique(), "--example finds an example by its name");

// An example's parameter values are listed in the order of the parameter
// fields they are written into.
constexpr bool ParametersInFieldOrder() {
    // The sizes are compared first so that the loop below can index both sequences with the same
    // n. Equal sizes also keep ExampleFieldTexts within the five entries of an example's
    // Parameters, since ParameterLetters has five letters.
    if (ParameterLetters.size() != ParameterFields.size()) {
        return false;
    }
    for (std::size_t n = 0; n < ParameterFields.size(); ++n) {
        if (ParameterFields[n].Name != ParameterLetters[n]) {
            return false;
        }
    }
    return true;
}
static_assert(ParametersInFieldOrder(), "example parameters follow the parameter fields");

} // namespace

// The span refers to the static table itself, so it and pointers to its rows stay valid for the
// whole run.
std::span<const TExample> Examples() {
    return Gallery;
}

const TExample* FindExample(std::string_view name) {
    // A linear search with an exact, case-sensitive comparison: "torus" finds its row, while
    // "Torus" or an empty name reaches the end and gives nullptr.
    const auto found = std::find_if(Gallery.begin(), Gallery.end(),
                                    [&](const TExample& example) { return name == example.Name; });
    // The pointer leads into the static table, so the caller must not delete it.
    return found == Gallery.end() ? nullptr : &*found;
}

TFieldTexts ExampleFieldTexts(const TExample& example) {
    // Fields not assigned below keep their default texts, and the fallback for EditY2 reads that
    // default.
    TFieldTexts texts;
    texts.EditRov = example.Formula;
    texts.EditDefX1 = example.Box[0];
    texts.EditDefX2 = example.Box[1];
    texts.EditDefY1 = example.Box[2];
    texts.EditDefY2 = example.Box[3];
    texts.EditDefZ1 = example.Box[4];
    texts.EditDefZ2 = example.Box[5];
    texts.EditNodalPoints = example.NodalPoints;
    texts.EditAlfa = example.Alfa;
    texts.EditBeta = example.Beta;
    texts.EditD = example.D;
    // These three window texts must be in place before EditY2 is derived, because Y2Text is given
    // them from texts and not from the example.
    texts.EditX1 = example.Window[0];
    texts.EditX2 = example.Window[1];
    texts.EditY1 = example.Window[2];
    // The gallery's window texts are numbers, so the derived end always exists.
    texts.EditY2 = Y2Text(texts.EditX1, texts.EditX2, texts.EditY1, PictureWidth, PictureHeight)
                       .value_or(texts.EditY2);
    // The parameters are fields like the others, in the order k, n, r, s, t.
    for (std::size_t n = 0; n < ParameterFields.size(); ++n) {
        // The member pointer in ParameterFields picks the field to write. For the torus, n = 2
        // writes "0.65" into the field of r and n = 4 writes "0.3" into that of t.
        texts.*ParameterFields[n].Text = example.Parameters[n];
    }
    return texts;
}

std::string SuggestedFileStem(const TFieldTexts& texts) {
    // The formula alone decides: the other fields are the view and the
    // sampling, which the user turns and refines without leaving the example.
    const auto found = std::find_if(Gallery.begin(), Gallery.end(), [&](const TExample& example) {
        // The texts must match character for character: one added blank in the torus formula
        // already gives "surface". Changing t in the hyperboloids example keeps its stem, because
        // the parameter is a field of its own.
        return texts.EditRov == example.Formula;
    });
    return found == Gallery.end() ? std::string("surface") : std::string(found->Name);
}

std::string ExampleLine(const TExample& example) {
    constexpr std::size_t NameColumn = 14;
    std::string line = example.Name;
    // The length is at least one more than the name's, so resize never cuts the name and a blank
    // always follows it. "torus" is filled from 5 to 14 characters; a name of 14 would grow to 15
    // and push its description one column right.
    line.resize(std::max(NameColumn, line.size() + 1), ' ');
    line += example.Description;
    // For the hyperboloids this appends " (animated: t from -0.25 to 0.25)"; a row with a null
    // Animation ends after its description.
    if (example.Animation != nullptr) {
        line += " (animated: ";
        line += example.Animation->Parameter;
        line += " from ";
        line += example.Animation->From;
        line += " to ";
        line += example.Animation->To;
        line += ")";
    }
    return line;
}

} // namespace zeroset
