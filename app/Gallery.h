// A gallery of well-known implicit surfaces, each with the field texts that
// show it well in the classic picture: formula, box, nodal points, viewpoint,
// 2-D window and the values of the parameters k, n, r, s and t it reads.
//
// Qt-free, so that the command line, the panel and the tests share one table.
#pragma once

#include "app/Params.h"
#include "expr/FormulaVariables.h"

#include <array>
#include <span>
#include <string_view>

namespace zeroset {

// The five parameters a formula may read, in the order k, n, r, s, t.
inline constexpr std::string_view ParameterLetters = "knrst";

// A parameter that an animated example steps: from From to To in a sequence
// of pictures; the example's own value lies in between.
struct TExampleAnimation {
    char Parameter; // one of ParameterLetters
    const char* From;
    const char* To;
};

// One entry of the gallery. Every number is a text as one would type it into
// its field; EditY2 is not given, it follows the other three window fields.
struct TExample {
    const char* Name;        // what --example takes: lower case, no blanks
    const char* Title;       // how menus list it: "Cayley cubic"
    const char* Description; // one line for the list
    const char* Formula;
    std::array<const char*, 6> Box; // DefX1, DefX2, DefY1, DefY2, DefZ1, DefZ2
    const char* NodalPoints;
    const char* Alfa;
    const char* Beta;
    const char* D;
    std::array<const char*, 3> Window;     // X1, X2, Y1
    std::array<const char*, 5> Parameters; // k, n, r, s, t
    const TExampleAnimation* Animation;    // nullptr: a single picture
};

// The gallery in the order it is listed.
std::span<const TExample> Examples();

// The example called name (exactly, lower case); nullptr when there is none.
const TExample* FindExample(std::string_view name);

// The field texts of an example, its parameters included, EditY2 derived
// from the window as the panel derives it for its 500 x 500 view.
TFieldTexts ExampleFieldTexts(const TExample& example);

// The stem a saved file of texts' surface is offered under: the name of the
// example whose formula texts holds, "surface" for any other formula.
std::string SuggestedFileStem(const TFieldTexts& texts);

// "torus  A torus: r the radius of its centre circle, t of its tube": the
// list's line for an example, the name padded to one column.
std::string ExampleLine(const TExample& example);

} // namespace zeroset
