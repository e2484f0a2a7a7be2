/*
 * Compiles and evaluates a formula in one step, then holds the outcome against an expected value
 * or an expected error. Both checks go through Evaluate, whose reference parameter carries the
 * compile error into the evaluation and the final error back out.
 */
#include "tests/support/TestSupport.h"

#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"

#include <bit>
#include <gtest/gtest.h>

namespace zeroset::test {

TFormulaVariables At(double x, double y, double z) {
    TFormulaVariables vars;
    vars.X = x;
    vars.Y = y;
    vars.Z = z;
    return vars;
}

double Evaluate(const std::string& formula, const TFormulaVariables& vars, TFormulaError& error) {
    TCompiledFormula compiled;
    const TFormulaError compileError = CompileFormula(formula, compiled);
    EXPECT_EQ(compileError, TFormulaError::None) << formula;
    error = compileError;
    return EvaluateFormula(compiled, vars, error);
}

void ExpectValue(const std::string& formula, const TFormulaVariables& vars, double expected) {
    TFormulaError error = TFormulaError::None;
    const double value = Evaluate(formula, vars, error);
    EXPECT_EQ(error, TFormulaError::None) << formula << ": " << ErrorText(error);
    // Comparing bit patterns is stricter than ==: 0.0 and -0.0 count as different, while a NaN
    // matches a NaN with the same bits.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected))
        << formula << " gave " << value << ", expected " << expected;
}

// Evaluate itself expects a clean compile, so only errors of the evaluation can be checked here.
void ExpectError(const std::string& formula, const TFormulaVariables& vars,
                 TFormulaError expected) {
    TFormulaError error = TFormulaError::None;
    (void)Evaluate(formula, vars, error);
    EXPECT_EQ(ErrorText(error), ErrorText(expected)) << formula;
}

} // namespace zeroset::test
