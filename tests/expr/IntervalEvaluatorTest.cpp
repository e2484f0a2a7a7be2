// EvaluateInterval against the point evaluator: every value EvaluateFormula
// returns at a point of the box lies in the interval, and a point where it
// reports an error or raises a fault is only ever met in a box marked
// mayFault.
#include "expr/IntervalEvaluator.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "tests/expr/RandomBox.h"
#include "tests/expr/RandomFormula.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// What EvaluateFormula gives at one point: a value, or nothing for an error
// or a fault.
std::optional<double> PointValue(const TCompiledFormula& compiled, const TFormulaVariables& vars) {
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

// Checks the enclosure at every dense point; returns the number of points
// where the point evaluator gave a value.
int CheckBox(const std::string& formula, const TCompiledFormula& compiled, const TBox& box,
             const TFormulaVariables& params, test::TRandomFormula& random) {
    const TRegionValue region = EvaluateInterval(compiled, box, params);
    EXPECT_LE(region.value.lo, region.value.hi) << formula;
    int values = 0;
    for (const TFormulaVariables& point : test::DensePoints(box, params, random, 4, 40)) {
        const std::optional<double> value = PointValue(compiled, point);
        if (!value) {
            EXPECT_TRUE(region.mayFault) << formula << " faults at (" << point.X << ", " << point.Y
                                         << ", " << point.Z << ") in a box not marked mayFault";
            continue;
        }
        ++values;
        EXPECT_TRUE(region.value.Contains(*value))
            << formula << " at (" << point.X << ", " << point.Y << ", " << point.Z << ") is "
            << *value << ", outside [" << region.value.lo << ", " << region.value.hi << "]";
    }
    return values;
}

TEST(EvaluateInterval, RandomFormulasEncloseEveryPointValueOfRandomBoxes) {
    test::TRandomFormula random(20261216);
    int formulas = 0;
    int boxesWithoutFault = 0;
    while (formulas < 2500) {
        TCompiledFormula compiled;
        const std::string formula = test::NextCompiled(random, 4, compiled);
        ++formulas;
        TFormulaVariables params;
        if (random.Chance(0.3)) {
            params.K = random.Uniform(-3.0, 3.0);
            params.N = random.Uniform(-3.0, 3.0);
            params.R = random.Integer(-2, 4);
            params.S = random.Uniform(-1e-15, 1e-15);
            params.T = random.Uniform(0.0, 200.0);
        }
        for (int b = 0; b < 3; ++b) {
            const TBox box{test::RandomRange(random), test::RandomRange(random),
                           test::RandomRange(random)};
            CheckBox(formula, compiled, box, params, random);
            boxesWithoutFault += EvaluateInterval(compiled, box, params).mayFault ? 0 : 1;
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
    // A bound that calls every box faulty would pass the checks above and be
    // of no use: many random boxes must be decided free of faults.
    EXPECT_GT(boxesWithoutFault, formulas / 2);
}

// One formula over one box: the values it must hold at least (the exact
// range, reached by points), a range it must lie within, and whether some
// point may fault.
struct TEdgeCase {
    const char* formula;
    TInterval x;
    TInterval mustHold;
    TInterval within;
    bool mayFault;
};

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr TInterval Anything{-Inf, Inf};
constexpr double HalfPi = std::numbers::pi / 2.0;

class IntervalEdgeCase : public ::testing::TestWithParam<TEdgeCase> {};

TEST_P(IntervalEdgeCase, BoundsAndFaults) {
    const TEdgeCase& c = GetParam();
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(c.formula, compiled), TFormulaError::None) << c.formula;
    const TBox box{c.x, {0.0, 0.0}, {0.0, 0.0}};
    const TRegionValue region = EvaluateInterval(compiled, box, TFormulaVariables{});
    SCOPED_TRACE(::testing::Message()
                 << c.formula << " over [" << c.x.lo << ", " << c.x.hi << "] gives ["
                 << region.value.lo << ", " << region.value.hi << "]");
    EXPECT_EQ(region.mayFault, c.mayFault) << c.formula;
    // An empty mustHold: no point of the box has a value.
    if (c.mustHold.lo <= c.mustHold.hi) {
        EXPECT_LE(region.value.lo, c.mustHold.lo) << c.formula;
        EXPECT_GE(region.value.hi, c.mustHold.hi) << c.formula;
    }
    EXPECT_GE(region.value.lo, c.within.lo) << c.formula;
    EXPECT_LE(region.value.hi, c.within.hi) << c.formula;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, IntervalEdgeCase,
    ::testing::Values(
        // Division: a divisor range holding 0, or values below epsilon, may
        // fail; epsilon itself passes.
        TEdgeCase{"1/x", {-1.0, 1.0}, {1.0, 1.0}, Anything, true},
        TEdgeCase{"1/x", {1.0, 2.0}, {0.5, 1.0}, {0.4999, 1.0001}, false},
        TEdgeCase{"1/x", {-2.0, -1.0}, {-1.0, -0.5}, {-1.0001, -0.4999}, false},
        TEdgeCase{"1/x", {1e-15, 1.0}, {1.0, 1.0 / 1e-15}, {0.9999, 1.0001e15}, false},
        TEdgeCase{"1/x", {9e-16, 1.0}, {1.0, 1.0 / 1e-15}, {0.9999, 1.2e15}, true},
        // Powers: even powers of a range around 0 start at 0, odd ones keep
        // the sign; a negative power of a range holding 0 divides by 0.
        TEdgeCase{"x^2", {-2.0, 3.0}, {0.0, 9.0}, {0.0, 9.0001}, false},
        TEdgeCase{"x^2", {-3.0, -2.0}, {4.0, 9.0}, {3.9999, 9.0001}, false},
        TEdgeCase{"x^3", {-2.0, 3.0}, {-8.0, 27.0}, {-8.0001, 27.0001}, false},
        TEdgeCase{"x^4", {-0.5, 0.25}, {0.0, 0.0625}, {0.0, 0.06251}, false},
        TEdgeCase{"x^(-2)", {1.0, 2.0}, {0.25, 1.0}, {0.2499, 1.0001}, false},
        TEdgeCase{"x^(-1)", {-1.0, 1.0}, {1.0, 1.0}, Anything, true},
        TEdgeCase{"x^0", {-5.0, 5.0}, {1.0, 1.0}, {1.0, 1.0}, false},
        TEdgeCase{"x^0.5", {1.0, 4.0}, {1.0, 2.0}, {0.9999, 2.0001}, false},
        TEdgeCase{"x^0.5", {0.0, 4.0}, {1.0, 2.0}, {0.0, 2.0001}, true},
        TEdgeCase{"2^x", {1.0, 3.0}, {2.0, 8.0}, {1.9999, 8.0001}, false},
        TEdgeCase{"(0-2)^x", {1.0, 3.0}, {1.0, 0.0}, Anything, true},
        TEdgeCase{"x^2147483648", {0.5, 0.75}, {1.0, 0.0}, Anything, true},
        TEdgeCase{"x^400", {1.0, 10.0}, {1.0, 1e300}, Anything, true},
        // sqr behaves as the even power.
        TEdgeCase{"sqr(x)", {-3.0, 2.0}, {0.0, 9.0}, {0.0, 9.0001}, false},
        // fa: whole arguments from 0 on.
        TEdgeCase{"fa(x)", {3.0, 3.0}, {6.0, 6.0}, {5.9999, 6.0001}, false},
        TEdgeCase{"fa(x)", {2.5, 4.0}, {6.0, 24.0}, {5.9999, 24.0001}, true},
        TEdgeCase{"fa(x)", {-1.0, -1.0}, {1.0, 0.0}, Anything, true},
        TEdgeCase{"fa(x)", {0.0, 1.0}, {1.0, 1.0}, {0.9999, 1.0001}, true},
        TEdgeCase{"fa(x)", {170.0, 171.0}, {1.0, 0.0}, Anything, true},
        // ln near 0: epsilon passes, anything below it may fail.
        TEdgeCase{"ln(x)", {1e-15, 1.0}, {-34.538776394910684, 0.0}, {-34.54, 1e-15}, false},
        TEdgeCase{"ln(x)", {0.0, 1.0}, {-34.538776394910684, 0.0}, {-34.54, 1e-15}, true},
        TEdgeCase{"ln(x)", {-2.0, -1.0}, {1.0, 0.0}, Anything, true},
        // arcsin and arccos at and just past their ends.
        TEdgeCase{"arcsin(x)", {-1.0, 1.0}, {-HalfPi, HalfPi}, {-1.5708, 1.5708}, false},
        TEdgeCase{
            "arcsin(x)", {-1.0, 1.0000000000000002}, {-HalfPi, HalfPi}, {-1.5708, 1.5708}, true},
        TEdgeCase{"arccos(x)", {-1.0, 1.0}, {0.0, std::numbers::pi}, {-1e-15, 3.1416}, false},
        // Periodic functions: extrema inside the box, poles of tan.
        TEdgeCase{"sin(x)", {0.0, 3.0}, {0.0, 1.0}, {-1e-15, 1.0}, false},
        TEdgeCase{"cos(x)", {-0.1, 0.1}, {std::cos(0.1), 1.0}, {0.99, 1.0}, false},
        TEdgeCase{"cos(x)", {3.0, 3.3}, {-1.0, -0.9875}, {-1.0, -0.987}, false},
        TEdgeCase{"sin(x)", {-100.0, 100.0}, {-1.0, 1.0}, {-1.0, 1.0}, false},
        TEdgeCase{"tan(x)", {-1.0, 1.0}, {-1.5574077, 1.5574077}, {-1.5575, 1.5575}, false},
        TEdgeCase{"tan(x)", {1.5, 1.6}, {14.1, 14.1}, Anything, true},
        // Overflow is a fault too.
        TEdgeCase{"exp(x)", {700.0, 710.0}, {1.1e304, 1.1e304}, Anything, true},
        TEdgeCase{"exp(x)", {-1.0, 1.0}, {std::exp(-1.0), std::exp(1.0)}, {0.3678, 2.7183}, false},
        TEdgeCase{"sqrt(x)", {-1.0, 4.0}, {0.0, 2.0}, {0.0, 2.0001}, true},
        TEdgeCase{"sqrt(x)", {0.0, 4.0}, {0.0, 2.0}, {0.0, 2.0001}, false},
        TEdgeCase{"abs(x)", {-3.0, 2.0}, {0.0, 3.0}, {0.0, 3.0}, false},
        TEdgeCase{"-x", {-3.0, 2.0}, {-2.0, 3.0}, {-2.0, 3.0}, false},
        // Missing and surplus operands fault everywhere.
        TEdgeCase{"x+", {1.0, 2.0}, {1.0, 0.0}, Anything, true},
        TEdgeCase{"2x", {1.0, 2.0}, {1.0, 0.0}, Anything, true}));

// The parameters are fixed values, and y and z are boxes of their own.
TEST(EvaluateInterval, ParametersAreFixedAndEachAxisHasItsRange) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("k*x+n*y+r*z+s-t", compiled), TFormulaError::None);
    TFormulaVariables params;
    params.K = 1.0;
    params.N = 10.0;
    params.R = 100.0;
    params.S = 0.5;
    params.T = 0.25;
    const TBox box{{0.0, 1.0}, {0.0, 2.0}, {-1.0, 0.0}};
    const TRegionValue region = EvaluateInterval(compiled, box, params);
    EXPECT_FALSE(region.mayFault);
    EXPECT_LE(region.value.lo, -99.75);
    EXPECT_GE(region.value.lo, -99.76);
    EXPECT_GE(region.value.hi, 21.25);
    EXPECT_LE(region.value.hi, 21.26);
}

} // namespace
} // namespace zeroset
