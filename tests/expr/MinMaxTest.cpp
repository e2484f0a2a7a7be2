// min and max of two or more arguments separated by ";": their values, the
// faults of writing them wrongly (placed where the mistake is), and every
// evaluator agreeing with the point evaluator on formulas that use them.
#include "common/ArithmeticFault.h"
#include "expr/BatchEvaluator.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "expr/FormulaPlace.h"
#include "expr/GradientEvaluator.h"
#include "expr/IntervalEvaluator.h"
#include "tests/expr/RandomMinMax.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TryCompile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace zeroset {
namespace {

using test::Concat;

struct TValueCase {
    const char* formula;
    double x, y, z;
    // Written in the table as the same arithmetic the formula does, for instance 0.7 - 0.5 and not
    // 0.2, since the rounded difference is another double than 0.2 and the comparison is by bits.
    double expected;
};

class MinMaxValue : public ::testing::TestWithParam<TValueCase> {};

TEST_P(MinMaxValue, IsTheChosenArgumentToTheBit) {
    const TValueCase& c = GetParam();
    test::ExpectValue(c.formula, test::At(c.x, c.y, c.z), c.expected);
}

// A traced row: max(x;y)^2-min(x*y;sin(z)) at (3, -1, 0) chooses 3 and squares it to 9, then takes
// the smaller of -3 and 0, which gives 9 - (-3) = 12.
INSTANTIATE_TEST_SUITE_P(
    Formulas, MinMaxValue,
    ::testing::Values(
        // The cube of the implicit-modelling tools.
        TValueCase{"max(abs(x);abs(y);abs(z))-0.5", 0.2, -0.7, 0.1, 0.7 - 0.5},
        TValueCase{"max(abs(x);abs(y);abs(z))-0.5", 0.2, 0.1, 0.3, 0.3 - 0.5},
        TValueCase{"min(x;y)", 2.0, -3.0, 0.0, -3.0}, TValueCase{"min(x;y;z)", 2.0, 3.0, 1.0, 1.0},
        TValueCase{"max(x;y;z;1)", -2.0, -3.0, -1.0, 1.0},
        // Of two equal operands the first is the result: 0 before -0.
        TValueCase{"min(x;y)", 0.0, -0.0, 0.0, 0.0}, TValueCase{"max(y;x)", 0.0, -0.0, 0.0, -0.0},
        // A sign may begin an argument; the decimal comma stays one.
        TValueCase{"min(x;-y)", 1.0, 2.0, 0.0, -2.0}, TValueCase{"max(1,5;x)", 1.0, 0.0, 0.0, 1.5},
        TValueCase{"min(max(x;y);z)", 1.0, 2.0, 1.5, 1.5},
        TValueCase{"max(x;y)^2-min(x*y;sin(z))", 3.0, -1.0, 0.0, 9.0 - (-3.0)},
        TValueCase{"-max(x;y)*2", 3.0, 4.0, 0.0, -8.0},
        TValueCase{"MIN(X;Y)+Max(x;1)", 3.0, 4.0, 0.0, 3.0 + 3.0}));

// The bit test above sees -0 and 0 apart; ExpectValue compares bits.
TEST(MinMax, SignedZerosFollowTheFirstOperandRule) {
    TFormulaError error = TFormulaError::None;
    // At x = 0 and y = -0 the operands compare equal, so swapping them in the text is what changes
    // the sign of the result. The sign bit is read because 0 == -0 holds and an ordinary
    // comparison would pass either way.
    EXPECT_TRUE(std::signbit(test::Evaluate("min(y;x)", test::At(0.0, -0.0), error)));
    EXPECT_FALSE(std::signbit(test::Evaluate("min(x;y)", test::At(0.0, -0.0), error)));
}

struct TMistakeCase {
    const char* formula;
    // Counted from 1: in max(x,y) the comma is character 6.
    int character;
    const char* explanation;
};

class MinMaxMistake : public ::testing::TestWithParam<TMistakeCase> {};

TEST_P(MinMaxMistake, IsPlacedAndExplained) {
    const TMistakeCase& c = GetParam();
    TCompiledFormula compiled;
    TFormulaPlace place;
    // An assertion and not an expectation, because the place means something only once the
    // compilation has failed in the expected way.
    ASSERT_EQ(CompileFormula(c.formula, compiled, &place), TFormulaError::MalformedFormula)
        << c.formula;
    EXPECT_EQ(place.Character, c.character) << c.formula;
    EXPECT_EQ(place.Explanation, c.explanation) << c.formula;
}

// The place depends on the kind of mistake. max(1,2) reads as one argument, 1.2, so the function
// name at 1 is blamed, while the comma in min(1;2,y) has no digit after it and is blamed itself,
// at 8. In max(sin(x;y);1) the innermost call decides: the ";" at 10 belongs to sin, which takes
// none.
INSTANTIATE_TEST_SUITE_P(
    Formulas, MinMaxMistake,
    ::testing::Values(
        // A comma between arguments is placed at the comma.
        TMistakeCase{"max(x,y)", 6,
                     "the arguments of min and max are separated by \";\", as in max(x;y): \",\" "
                     "is the decimal comma"},
        TMistakeCase{"min(1;2,y)", 8,
                     "the arguments of min and max are separated by \";\", as in max(x;y): \",\" "
                     "is the decimal comma"},
        // One argument alone, even a decimal comma between digits.
        TMistakeCase{"max(1,2)", 1,
                     "min and max take two or more arguments separated by \";\", as in max(x;y) "
                     "(\",\" is the decimal comma)"},
        TMistakeCase{"x+min(y)", 3,
                     "min and max take two or more arguments separated by \";\", as in max(x;y) "
                     "(\",\" is the decimal comma)"},
        TMistakeCase{"max(x;)", 6, "an argument of min or max is missing after this \";\""},
        TMistakeCase{"max(;x)", 5, "an argument of min or max is missing before this \";\""},
        TMistakeCase{"max(x;;y)", 6, "an argument of min or max is missing after this \";\""},
        TMistakeCase{"max(x+;y)", 7,
                     "\";\" cannot follow the operator \"+\": an operand is missing"},
        // Formulas that failed before keep their place and text: ";" outside
        // min and max, and "m" anywhere but in their names.
        TMistakeCase{"x;y", 2, "\";\" is not allowed in a formula"},
        TMistakeCase{"sin(x;y)", 6, "\";\" is not allowed in a formula"},
        TMistakeCase{"max(sin(x;y);1)", 10, "\";\" is not allowed in a formula"},
        TMistakeCase{"m*x", 1, "the letter \"m\" is no variable and occurs in no function name"},
        TMistakeCase{"x+maxx(y;1)", 3,
                     "the letter \"m\" is no variable and occurs in no function name"},
        TMistakeCase{"max (x;y)", 1,
                     "the letter \"m\" is no variable and occurs in no function name"},
        TMistakeCase{"foo(x)", 1,
                     "\"foo\" is no function, variable or pi; the functions are sin, cos, exp, ln, "
                     "arctan, tan, sqr, sqrt, abs, arcsin, arccos, fa"}));

// What EvaluateFormula gives at one point: a value, or nothing for an error
// or a fault.
std::optional<double> PointValue(const TCompiledFormula& compiled, const TFormulaVariables& vars) {
    // The evaluator reports failure in two ways, through the error code and by throwing
    // TArithmeticFault. Both end in an empty result, so that callers need to ask only whether
    // there is a value.
    TFormulaError error = TFormulaError::None;
    try {
        const double value = EvaluateFormula(compiled, vars, error);
        if (error == TFormulaError::None) {
            return value;
        }
    } catch (const TArithmeticFault&) {
    }
    return std::nullopt;
}

TEST(MinMax, EveryEvaluatorAgreesWithThePointEvaluator) {
    // The fixed seed makes each run draw the same formulas, so a failure can be repeated.
    test::TRandomFormula random(4242);
    int formulas = 0;
    std::array<double, 24> ys{};
    std::array<double, 24> row{};
    // Only formulas that compile are counted, so the test covers 600 usable ones however many
    // texts are rejected on the way.
    while (formulas < 600) {
        const std::string formula = test::RandomMinMax(random, 3);
        TCompiledFormula compiled;
        if (!test::TryCompile(formula, compiled)) {
            continue;
        }
        ++formulas;
        TBatchEvaluator batch(compiled);
        ASSERT_TRUE(batch.Usable()) << formula;
        TFormulaVariables vars;
        vars.K = random.Uniform(-2.0, 2.0);
        vars.X = random.Uniform(-2.0, 2.0);
        vars.Z = random.Uniform(-2.0, 2.0);
        const double y0 = random.Uniform(-2.0, 1.0);
        for (std::size_t l = 0; l < ys.size(); ++l) {
            ys[l] = y0 + 0.125 * static_cast<double>(l);
        }
        // The box is built from the same variables as the row, so that every point of the row lies
        // in it: x on its lower face, z on its single value, and y from the first to the last
        // entry, 23 * 0.125 = 2.875 apart. This relies on ys ascending.
        const TBox box{{vars.X, vars.X + 0.5}, {ys.front(), ys.back()}, {vars.Z, vars.Z}};
        const TRegionValue region = EvaluateInterval(compiled, box, vars);
        // The row is evaluated once, before the loop, taking its y values from ys; the loop then
        // sets Y in vars for one point at a time.
        const bool clean = batch.EvaluateRow(vars, ys, row.data());
        bool allFine = true;
        for (std::size_t l = 0; l < ys.size(); ++l) {
            vars.Y = ys[l];
            const std::optional<double> value = PointValue(compiled, vars);
            allFine = allFine && value.has_value();
            if (!value) {
                // A failure at a point of the box obliges the region to admit one. The reverse is
                // not asked, since the box also holds points that the row does not visit.
                EXPECT_TRUE(region.mayFault) << formula;
                continue;
            }
            EXPECT_TRUE(region.value.Contains(*value)) << formula;
            // The row's values are compared only when the batch reports the whole row as clean;
            // after a fault nothing is asked of them.
            if (clean) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(row[l]),
                          std::bit_cast<std::uint64_t>(*value))
                    << formula;
            }
            TFormulaError error = TFormulaError::None;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(EvaluateGradient(compiled, vars, error).value),
                      std::bit_cast<std::uint64_t>(*value))
                << formula;
        }
        // The batch must report a clean row exactly when all 24 points have a value: one failing
        // point has to spoil it, and a row without failures must not be refused.
        EXPECT_EQ(clean, allFine) << formula;
        // Expectations do not stop a test, so this ends it after the first formula that fails,
        // rather than repeating similar messages for the rest of the 600.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

// The gradient follows the argument chosen.
TEST(MinMax, GradientIsThatOfTheChosenArgument) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("max(abs(x);abs(y);abs(z))-0.5", compiled), TFormulaError::None);
    TFormulaError error = TFormulaError::None;
    // Of 0.2, 0.7 and 0.1 the largest is abs(y), and y is negative there, so the slope in y is -1.
    // The arguments not chosen add nothing to the slopes in x and z, and neither does the constant
    // 0.5.
    const TGradient g = EvaluateGradient(compiled, test::At(0.2, -0.7, 0.1), error);
    EXPECT_EQ(g.dx, 0.0);
    EXPECT_EQ(g.dy, -1.0);
    EXPECT_EQ(g.dz, 0.0);
}

} // namespace
} // namespace zeroset
