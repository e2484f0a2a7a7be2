// Evaluating a compiled formula at one point.
#pragma once

#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "expr/FormulaVariables.h"

#include <cstdint>

namespace zeroset {

// The value of F at the point held in vars, running the operations of the table in
// expr/Operations.h under the raising policy. error is in and out: a compile error given in stays
// and nothing is evaluated; otherwise it is set to None and then to the first domain fault met (the
// value then has no meaning, except for MalformedExpression with operands left over, where the top
// value is returned). Arithmetic faults no domain test catches raise TArithmeticFault. A whole
// power with a huge exponent polls the stop request (StopRequest.h) and, when a stop was requested,
// leaves by throwing TJobStopped. Allocates nothing and throws nothing on the normal path.
double EvaluateFormula(const TCompiledFormula& compiled, const TFormulaVariables& vars,
                       TFormulaError& error);

// IntegerPower of expr/Operations.h under the raising policy: x to the whole power n by repeated
// multiplication, rounding after each product; 1 / accumulator for negative n. Overflow raises
// TArithmeticFault, and so does a zero accumulator for negative n (division
// by zero); a stop request raises TJobStopped.
double IntegerPower(std::int32_t n, double x);

// n! as the product 1 * 2 * ... * n of
// doubles (exact up to 22!), 1 for n < 2; from 171! on beyond the double
// range, which raises TArithmeticFault (overflow).
double Factorial(std::int32_t n);

} // namespace zeroset
