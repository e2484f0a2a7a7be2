// Evaluating a compiled formula over a whole box of x, y and z at once.
#pragma once

#include "expr/FormulaCompiler.h"
#include "expr/FormulaVariables.h"

#include <cstdint>
#include <vector>

namespace zeroset {

// The closed range lo .. hi; either bound may be infinite.
struct TInterval {
    double lo = 0.0;
    double hi = 0.0;

    bool Contains(double v) const { return lo <= v && v <= hi; }
    friend bool operator==(const TInterval&, const TInterval&) = default;
};

// An axis-aligned box of points: x, y and z each over a closed range.
struct TBox {
    TInterval x;
    TInterval y;
    TInterval z;
};

// What a formula can give over a box.
struct TRegionValue {
    // Holds every value EvaluateFormula returns, without an error or a fault,
    // at any point of the box: not only the exact real values but the very
    // doubles the point evaluator computes.
    TInterval value;
    // False only when no point of the box can make EvaluateFormula report an
    // error or raise a fault. True is no promise that one does: a caller then
    // evaluates the points it needs one by one.
    bool mayFault = false;
};

// F over box, with K..T fixed at params.K..T (params.X..Z are not read).
// A compile error in error is not looked at here; the form is taken as
// compiled. Throws nothing, and allocates only for a form of more than
// MaxFormulaItems items; a whole power of a huge
// exponent takes as long at a bound as EvaluateFormula takes at a point.
TRegionValue EvaluateInterval(const TCompiledFormula& compiled, const TBox& box,
                              const TFormulaVariables& params);

// Which operand of a min or max item decides its value over a whole box.
enum class TChoice : std::uint8_t {
    Both,   // not decided, or no min or max
    First,  // the first operand everywhere, and the second cannot fault
    Second, // the second everywhere, and the first cannot fault
};

// The same, and besides: choices, when given, gets one entry per item of the
// form (resized to the form's length, its storage reused): for each min or
// max item the operand that gives its value at every point of the box while
// the other can fault at none; Both for every other item.
TRegionValue EvaluateInterval(const TCompiledFormula& compiled, const TBox& box,
                              const TFormulaVariables& params, std::vector<TChoice>* choices);

} // namespace zeroset
