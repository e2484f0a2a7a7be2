// Formulas far beyond 255 items, and stacks of values far deeper than 256:
// every evaluator takes them, and they agree with the point evaluator.
#include "common/ArithmeticFault.h"
#include "expr/BatchEvaluator.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "expr/GradientEvaluator.h"
#include "expr/IntervalEvaluator.h"
#include "tests/expr/RandomFormula.h"

#include <array>
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

using test::Concat;

// term+(term+(term+(...))): postfix keeps every term on the stack until the
// end, so the stack is count values deep.
std::string RightNested(int count, const std::string& term) {
    std::string formula;
    for (int i = 0; i < count - 1; ++i) {
        formula.append(term).append("+(");
    }
    formula.append(term);
    // For count 3 and term x this closes x+(x+(x with two brackets. count must be at least 1,
    // because 0 would turn into a huge size_t here.
    formula.append(static_cast<std::size_t>(count - 1), ')');
    return formula;
}

// term+term+...: many items, a shallow stack.
std::string Flat(int count, const std::string& term) {
    std::string formula = term;
    for (int i = 1; i < count; ++i) {
        formula.append("+").append(term);
    }
    return formula;
}

struct TLongCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // characters GoogleTest accepts there.
    const char* name;
    std::string formula;
};

class LongFormula : public ::testing::TestWithParam<TLongCase> {};

TEST_P(LongFormula, EveryEvaluatorAgreesWithThePointEvaluator) {
    const std::string& formula = GetParam().formula;
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(formula, compiled), TFormulaError::None);
    // Keeps the cases honest: a formula that compiled to 256 items or fewer would pass the checks
    // below without testing length at all.
    ASSERT_GT(compiled.items.size(), 256u);
    TBatchEvaluator batch(compiled);
    ASSERT_TRUE(batch.Usable());

    std::array<double, 37> ys{};
    for (std::size_t l = 0; l < ys.size(); ++l) {
        ys[l] = -1.0 + 0.05 * static_cast<double>(l);
    }
    // The box must cover the points of the loop below: y runs from -1 to -1 + 0.05 * 36 = 0.8, x
    // is 0.375 and z is the single value 0.125.
    const TBox box{{0.25, 0.5}, {-1.0, 0.8}, {0.125, 0.125}};
    TFormulaVariables vars;
    vars.X = 0.375;
    vars.Z = 0.125;
    const TRegionValue region = EvaluateInterval(compiled, box, vars);
    std::array<double, 37> row{};
    ASSERT_TRUE(batch.EvaluateRow(vars, ys, row.data()));
    for (std::size_t l = 0; l < ys.size(); ++l) {
        vars.Y = ys[l];
        TFormulaError error = TFormulaError::None;
        const double value = EvaluateFormula(compiled, vars, error);
        ASSERT_EQ(error, TFormulaError::None);
        // Comparing bits rather than doubles tells 0 from -0 and demands the same rounding at each
        // step, even after thousands of additions.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(row[l]), std::bit_cast<std::uint64_t>(value));
        TFormulaError gradientError = TFormulaError::None;
        const TGradient gradient = EvaluateGradient(compiled, vars, gradientError);
        ASSERT_EQ(gradientError, TFormulaError::None);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(gradient.value),
                  std::bit_cast<std::uint64_t>(value));
        // The region bounds the formula over the whole box, so a single point's value can only be
        // asked to lie inside it, not to equal it.
        EXPECT_TRUE(region.value.Contains(value)) << value;
    }
}

// The deep shapes strain the stack and the long one the item count. In deepMixed the divisor 1+z
// is 1.125 at the z used, so no point divides by zero.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LongFormula,
    ::testing::Values(TLongCase{"deep", RightNested(1500, "sin(x*y)")},
                      TLongCase{"long", Flat(3000, "x*y-z")},
                      TLongCase{"deepMixed", RightNested(400, "sqr(y)*x/(1+z)")}),
    [](const ::testing::TestParamInfo<TLongCase>& row) { return std::string(row.param.name); });

// The first fault of a deep formula is found where it is, past the 256th value.
TEST(LongFormulaFault, IsTheFirstOneInItemOrder) {
    const std::string formula = Concat(RightNested(600, "x"), "+ln(y)+1/z");
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(formula, compiled), TFormulaError::None);
    TFormulaVariables vars;
    // z is left at its initial value, for which 1/z fails. With y = -1 both ln(y) and 1/z are
    // wrong, and the logarithm must be reported because it comes first in the formula.
    vars.X = 1.0;
    vars.Y = -1.0;
    TFormulaError error = TFormulaError::None;
    (void)EvaluateFormula(compiled, vars, error);
    EXPECT_EQ(error, TFormulaError::InvalidLogArgument);
    vars.Y = 1.0;
    (void)EvaluateFormula(compiled, vars, error);
    EXPECT_EQ(error, TFormulaError::DivisionByZero);
    vars.Z = 2.0;
    // 600 ones, ln(1) = 0 and 1/2 add up to exactly 600.5. The error still holds the division by
    // zero from the call before, so this also checks that a good evaluation resets it.
    EXPECT_EQ(EvaluateFormula(compiled, vars, error), 600.5);
    EXPECT_EQ(error, TFormulaError::None);
    // Surplus operands deep in the stack are still malformed.
    ASSERT_EQ(CompileFormula(Concat(RightNested(300, "x"), "2x"), compiled), TFormulaError::None);
    (void)EvaluateFormula(compiled, vars, error);
    // The text ends in ")2x", which compiles although no operator joins its last operands; the
    // mistake shows only on evaluation. The variables are now 1, 1 and 2, so nothing else can
    // fail.
    EXPECT_EQ(error, TFormulaError::MalformedExpression);
    EXPECT_TRUE(EvaluateInterval(compiled, TBox{}, vars).mayFault);
}

} // namespace
} // namespace zeroset
