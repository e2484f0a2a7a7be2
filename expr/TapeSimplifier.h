// A compiled formula cut down for one region: the min and max items an
// interval evaluation decides over the region are replaced by the operand
// they choose there.
#pragma once

#include "expr/FormulaCompiler.h"
#include "expr/FormulaVariables.h"
#include "expr/IntervalEvaluator.h"

#include <vector>

namespace zeroset {

// The scratch of SimplifyForRegion, owned by the caller and reused from region
// to region, so that a warmed-up workspace allocates nothing.
struct TSimplifyWorkspace {
    std::vector<TChoice> choices;
    std::vector<int> starts;  // per item: the first item of the value it makes
    std::vector<int> pending; // items still to visit, or values being counted
    std::vector<int> kept;    // the items kept, root first
};

// Writes into simplified (its storage reused) the items of compiled that the
// points of box need, in their order, each item copied from compiled: a min or
// max item whose choice over box is decided, together with the operand it
// does not choose, is left out, the chosen operand taking its place. Returns
// F over box (EvaluateInterval). At every point of box, EvaluateFormula on
// simplified gives the very bits, error and fault it gives on compiled: an
// operand is left out only where the other is strictly on the chosen side at
// every point and the one left out can fault at none. A form whose operands do
// not add up is copied whole.
TRegionValue SimplifyForRegion(const TCompiledFormula& compiled, const TBox& box,
                               const TFormulaVariables& params, TCompiledFormula& simplified,
                               TSimplifyWorkspace& workspace);

} // namespace zeroset
