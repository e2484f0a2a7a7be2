// Evaluating a compiled formula at one point together with its gradient.
#pragma once

#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "expr/FormulaVariables.h"

namespace zeroset {

// F at a point and its partial derivatives there.
struct TGradient {
    double value = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double dz = 0.0;
};

// F at the point held in vars and dF/dx, dF/dy, dF/dz in one pass, carrying
// each item's derivatives forward with its value (K..T count as constants).
// value, error and the arithmetic faults are exactly those of EvaluateFormula
// at that point: the same operations run on the same values under the same
// raising policy. The derivatives are those of the smooth functions each
// operation stands for, taken at the values met: where an operation has no
// derivative (abs at 0, fa) it gives 0 for it, and at the edge of a domain
// (sqrt at 0) an infinity may appear; no derivative ever raises a fault.
TGradient EvaluateGradient(const TCompiledFormula& compiled, const TFormulaVariables& vars,
                           TFormulaError& error);

} // namespace zeroset
