// Evaluating a compiled formula at one point.
#pragma once

#include <cstdint>

#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "expr/FormulaVariables.h"

namespace zeroset {

// The value of F at the point held in vars. error is in and out: a compile
// error given in stays and nothing is evaluated; otherwise it is set to None
// and then to the first domain fault met (the value then has no meaning,
// except for MalformedExpression with operands left over, where the top value
// is returned). Arithmetic faults no domain test catches raise TArithmeticFault.
// Allocates nothing and throws nothing on the normal path.
double EvaluateFormula(const TCompiledFormula& compiled, const TFormulaVariables& vars,
                       TFormulaError& error);

// x to the whole power n by repeated multiplication, rounding after each
// product; 1 / accumulator for negative n. Overflow raises TArithmeticFault.
double IntegerPower(std::int32_t n, double x);

// n! as a double (exact products of doubles); beyond the double range raises
// TArithmeticFault (overflow).
double Factorial(std::int32_t n);

} // namespace zeroset
