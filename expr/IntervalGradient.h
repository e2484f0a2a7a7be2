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

// What a formula and its rate of change along a range of directions can be
// over a box.
struct TIntervalSlope {
    TInterval value;
    bool mayFault = false;
    // Holds every grad F . D, with grad F as EvaluateGradient returns it at a
    // point of the box where F neither fails nor faults and D any direction
    // of the directions' box, up to the rounding of forming that sum in
    // another order (a few units in the last place): how fast F changes
    // along any line through the box with such a direction. Infinite where
    // a slope has no bound.
    TInterval slope;
};

// The same forward pass as EvaluateIntervalGradient with one slope in place
// of three: x, y and z start with the slopes directions.x, .y and .z. Closer
// than the gradient's bounds combined afterwards, and about a third of the
// work.
TIntervalSlope EvaluateIntervalSlope(const TCompiledFormula& compiled, const TBox& box,
                                     const TBox& directions, const TFormulaVariables& params);

} // namespace zeroset
