// Bounding a compiled formula's partial derivatives over a whole box.
#pragma once

#include "expr/FormulaCompiler.h"
#include "expr/FormulaVariables.h"
#include "expr/IntervalEvaluator.h"

namespace zeroset {

// What a formula and its slopes can be over a box.
struct TIntervalGradient {
    // As EvaluateInterval gives them: every value of F at a point of the box,
    // and whether some point may fail.
    TInterval value;
    bool mayFault = false;
    // Hold every dF/dx, dF/dy, dF/dz that EvaluateGradient returns at a
    // point of the box where F neither fails nor faults. Where an operation
    // has no bounded slope over the box (a root or a logarithm reaching 0, a
    // power of a base near 0 with an exponent below 1, a step of fa) a bound
    // is infinite; across a kink of abs, min or max a bound is the hull of the
    // slopes on either side.
    TInterval dx;
    TInterval dy;
    TInterval dz;
};

// F and its gradient over box, with K..T fixed at params.K..T, in one
// forward pass: each item carries its interval and its three interval
// slopes, built with the interval rules of EvaluateInterval and rounded
// outward as those are. Throws nothing.
TIntervalGradient EvaluateIntervalGradient(const TCompiledFormula& compiled, const TBox& box,
                                           const TFormulaVariables& params);

// The range of grad F . D over the box where g was evaluated, for every
// direction D of directions: the rate at which F changes along any line
// through the box whose direction lies there. Rounded outward; infinite where
// g is.
TInterval SlopeAlong(const TIntervalGradient& g, const TBox& directions);

} // namespace zeroset
