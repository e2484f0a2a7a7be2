/*
 * Bounds a formula over a box in one walk of its items, with TIntervalApply supplying each item's
 * interval and fault flag.
 */
#include "expr/IntervalEvaluator.h"

#include "expr/FormulaWalk.h"
#include "expr/IntervalRules.h"

#include <vector>

namespace zeroset {

using interval::Everything;
using interval::TIntervalApply;

TRegionValue EvaluateInterval(const TCompiledFormula& compiled, const TBox& box,
                              const TFormulaVariables& params) {
    return EvaluateInterval(compiled, box, params, nullptr);
}

TRegionValue EvaluateInterval(const TCompiledFormula& compiled, const TBox& box,
                              const TFormulaVariables& params, std::vector<TChoice>* choices) {
    if (choices != nullptr) {
        // Must precede the walk: Choose writes by item index without growing the vector, and only
        // for min and max items.
        choices->assign(compiled.items.size(), TChoice::Both);
    }
    TIntervalApply apply(box, params, choices);
    TRegionValue result;
    if (WalkFormula(compiled, apply, result) != TWalkEnd::Value) {
        // Without a final value, only the widest claim holds.
        return {Everything, true};
    }
    return result;
}

} // namespace zeroset
