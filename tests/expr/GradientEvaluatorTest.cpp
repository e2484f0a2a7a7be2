// EvaluateGradient: its value, error and faults are EvaluateFormula's to the
// bit, and its derivatives agree with closed forms and with central
// differences of the point evaluator.
#include "expr/GradientEvaluator.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "tests/expr/RandomBox.h"
#include "tests/expr/RandomFormula.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// The value counts only when error is None and fault is empty; otherwise it may still be the
// initial 0.0.
struct TPointOutcome {
    double value = 0.0;
    TFormulaError error = TFormulaError::None;
    std::optional<TFaultKind> fault;
};

// Runs an evaluator that reports errors through its reference argument and faults by throwing, and
// folds both into one record, so the two evaluators can be compared field by field.
template <class TEvaluate>
TPointOutcome Outcome(TEvaluate evaluate) {
    TPointOutcome outcome;
    try {
        // If evaluate throws, this assignment never happens: value stays 0.0, while error keeps
        // whatever was written before the throw.
        outcome.value = evaluate(outcome.error);
    } catch (const TArithmeticFault& fault) {
        outcome.fault = fault.Kind();
    }
    return outcome;
}

// Formulas and points come from one seeded stream, so a run repeats exactly, but an added or
// removed draw changes every formula and point after it.
TEST(EvaluateGradient, ValueErrorAndFaultAreThoseOfThePointEvaluator) {
    test::TRandomFormula random(7031);
    int formulas = 0;
    while (formulas < 2000) {
        TCompiledFormula compiled;
        const std::string formula = test::NextCompiled(random, 5, compiled);
        ++formulas;
        for (int p = 0; p < 4; ++p) {
            TFormulaVariables vars;
            // Uniform draws would hardly ever hit exactly 0 or 1, so these are mixed in to reach
            // special cases such as ln(x) or a division by x at 0.
            vars.X = random.Chance(0.1) ? 0.0 : random.Uniform(-2.0, 2.0);
            vars.Y = random.Chance(0.1) ? 1.0 : random.Uniform(-2.0, 2.0);
            vars.Z = random.Uniform(-2.0, 2.0);
            vars.K = random.Uniform(-3.0, 3.0);
            vars.T = random.Uniform(0.0, 200.0);
            const TPointOutcome point = Outcome(
                [&](TFormulaError& error) { return EvaluateFormula(compiled, vars, error); });
            const TPointOutcome gradient = Outcome([&](TFormulaError& error) {
                return EvaluateGradient(compiled, vars, error).value;
            });
            ASSERT_EQ(gradient.error, point.error) << formula;
            ASSERT_EQ(gradient.fault, point.fault) << formula;
            if (point.error == TFormulaError::None && !point.fault) {
                // Comparing bit patterns tells 0.0 from -0.0 and lets a NaN match an identical
                // NaN; comparing doubles would do neither.
                ASSERT_EQ(std::bit_cast<std::uint64_t>(gradient.value),
                          std::bit_cast<std::uint64_t>(point.value))
                    << formula;
            }
        }
    }
}

// A formula, the point to evaluate it at and the three partial derivatives expected there. A row
// that uses k must reckon with the value 2 set in the test body.
struct TClosedForm {
    const char* formula;
    double x, y, z;
    double dx, dy, dz;
};

class GradientClosedForm : public ::testing::TestWithParam<TClosedForm> {};

TEST_P(GradientClosedForm, MatchesTheDerivativeWorkedOutByHand) {
    const TClosedForm& c = GetParam();
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(c.formula, compiled), TFormulaError::None);
    TFormulaVariables vars;
    vars.X = c.x;
    vars.Y = c.y;
    vars.Z = c.z;
    vars.K = 2.0;
    TFormulaError error = TFormulaError::None;
    const TGradient g = EvaluateGradient(compiled, vars, error);
    ASSERT_EQ(error, TFormulaError::None) << c.formula;
    // The tolerance is absolute near zero and relative for large slopes: 1e-12 for an expected 0,
    // 1.6e-11 for 15.
    const auto near = [](double expected) { return 1e-12 * (1.0 + std::fabs(expected)); };
    EXPECT_NEAR(g.dx, c.dx, near(c.dx)) << c.formula;
    EXPECT_NEAR(g.dy, c.dy, near(c.dy)) << c.formula;
    EXPECT_NEAR(g.dz, c.dz, near(c.dz)) << c.formula;
}

// Two rows worked out: x^y at (2, 3) has dx = 3*2^2 = 12 and dy = 2^3*ln 2; arcsin(x) at 0.6 has
// dx = 1/sqrt(1-0.36) = 1.25.
INSTANTIATE_TEST_SUITE_P(
    Operations, GradientClosedForm,
    ::testing::Values(
        // The sphere: 2x, 2y, 2z.
        TClosedForm{"x^2+y^2+z^2-1", 1.0, 2.0, 3.0, 2.0, 4.0, 6.0},
        // Products and quotients: y*z, x*z, x*y; 1/y, -x/y^2.
        TClosedForm{"x*y*z", 2.0, 3.0, 5.0, 15.0, 10.0, 6.0},
        TClosedForm{"x/y", 3.0, 2.0, 0.0, 0.5, -0.75, 0.0},
        // Parameters are constants: k*x has slope k.
        TClosedForm{"k*x-y", 1.0, 1.0, 1.0, 2.0, -1.0, 0.0},
        TClosedForm{"sin(x)*cos(y)", 0.5, 0.25, 0.0, std::cos(0.5) * std::cos(0.25),
                    -std::sin(0.5) * std::sin(0.25), 0.0},
        TClosedForm{"exp(2*x)+ln(y)", 0.5, 4.0, 0.0, 2.0 * std::exp(1.0), 0.25, 0.0},
        TClosedForm{"arctan(x)+tan(y)", 1.0, 0.5, 0.0, 0.5, 1.0 / std::pow(std::cos(0.5), 2), 0.0},
        TClosedForm{"sqr(x-y)+sqrt(z)", 3.0, 1.0, 4.0, 4.0, -4.0, 0.25},
        TClosedForm{"abs(x)-abs(y)", -2.0, 3.0, 0.0, -1.0, -1.0, 0.0},
        TClosedForm{"arcsin(x)+arccos(y)", 0.6, 0.8, 0.0, 1.25, -1.0 / 0.6, 0.0},
        // Powers: whole, negative, non-whole, and an exponent that varies.
        TClosedForm{"x^3", -2.0, 0.0, 0.0, 12.0, 0.0, 0.0},
        TClosedForm{"x^(-2)", 2.0, 0.0, 0.0, -0.25, 0.0, 0.0},
        TClosedForm{"x^1.5", 4.0, 0.0, 0.0, 3.0, 0.0, 0.0},
        TClosedForm{"x^y", 2.0, 3.0, 0.0, 12.0, 8.0 * std::log(2.0), 0.0},
        TClosedForm{"-z+fa(3)", 0.0, 0.0, 7.0, 0.0, 0.0, -1.0}));

// Smooth random formulas (no abs, fa, division or domain edges), whose
// derivatives central differences approximate well.
class TSmoothFormula {
public:
    explicit TSmoothFormula(std::uint32_t seed) : random_(seed) {}

    // Builds a formula recursively, at most depth operations deep; a branch can end early in a
    // leaf. Operands are always parenthesized, so x-y cubed becomes (x-y)^3, and function names
    // get the "(" they must be followed by.
    std::string Next(int depth) {
        if (depth <= 0 || random_.Chance(0.2)) {
            static const std::vector<std::string> Leaves = {"x", "y", "z", "0.5", "2", "k"};
            // The bounds of the draw must follow the size of Leaves.
            return Leaves[static_cast<std::size_t>(random_.Integer(0, 5))];
        }
        using test::Concat;
        // Separate statements fix the order of the draws. As arguments of a single call, the two
        // operands could be generated in either order, and the formulas would depend on the
        // compiler.
        const std::string a = Concat("(", Next(depth - 1), ")");
        const std::string b = Concat("(", Next(depth - 1), ")");
        // Cases that use a alone still consume the draws made for b.
        switch (random_.Integer(0, 9)) {
        case 0:
            return Concat(a, "+", b);
        case 1:
            return Concat(a, "-", b);
        case 2:
            return Concat(a, "*", b);
        case 3:
            return Concat("sin", a);
        case 4:
            return Concat("cos", a);
        case 5:
            return Concat("arctan", a);
        // The inner sine keeps the exponent within [-1, 1], so nested exponentials cannot
        // overflow.
        case 6:
            return Concat("exp(sin", a, ")");
        // The argument of ln is at least 1, far from its edge at 0.
        case 7:
            return Concat("ln(1+sqr", a, ")");
        // The root is taken of a value in [1, 3], away from 0, where its slope grows without
        // bound.
        case 8:
            return Concat("sqrt(2+cos", a, ")");
        default:
            return Concat(a, "^3");
        }
    }

    // Draws from the same stream as the formulas, so points depend on what was generated before
    // them.
    double Uniform(double low, double high) { return random_.Uniform(low, high); }

private:
    test::TRandomFormula random_;
};

TEST(EvaluateGradient, AgreesWithCentralDifferencesOnSmoothFormulas) {
    TSmoothFormula random(99);
    for (int n = 0; n < 400; ++n) {
        const std::string formula = random.Next(4);
        TCompiledFormula compiled;
        ASSERT_EQ(CompileFormula(formula, compiled), TFormulaError::None) << formula;
        TFormulaVariables vars;
        vars.X = random.Uniform(-1.0, 1.0);
        vars.Y = random.Uniform(-1.0, 1.0);
        vars.Z = random.Uniform(-1.0, 1.0);
        vars.K = 0.75;
        TFormulaError error = TFormulaError::None;
        const TGradient g = EvaluateGradient(compiled, vars, error);
        ASSERT_EQ(error, TFormulaError::None) << formula;
        // The truncation error shrinks with the square of the step and the rounding error grows as
        // it gets smaller; 1e-5 keeps both small. For x^3 at 1 the difference gives 3 + 1e-10.
        const double step = 1e-5;
        // Moves one variable, chosen by member pointer, a step each way and leaves the others at
        // the point under test.
        const auto difference = [&](double TFormulaVariables::*axis) {
            TFormulaVariables ahead = vars;
            TFormulaVariables behind = vars;
            ahead.*axis += step;
            behind.*axis -= step;
            TFormulaError e = TFormulaError::None;
            const double up = EvaluateFormula(compiled, ahead, e);
            const double down = EvaluateFormula(compiled, behind, e);
            return (up - down) / (2.0 * step);
        };
        const double values[] = {g.dx, g.dy, g.dz};
        // The order must match values, since both are indexed by the same a.
        double TFormulaVariables::*axes[] = {&TFormulaVariables::X, &TFormulaVariables::Y,
                                             &TFormulaVariables::Z};
        for (int a = 0; a < 3; ++a) {
            const double expected = difference(axes[a]);
            // Much looser than the closed-form tolerance, because expected is itself an
            // approximation.
            EXPECT_NEAR(values[a], expected, 1e-5 * (1.0 + std::fabs(expected)))
                << formula << " axis " << a << " at (" << vars.X << ", " << vars.Y << ", " << vars.Z
                << ")";
        }
    }
}

} // namespace
} // namespace zeroset
