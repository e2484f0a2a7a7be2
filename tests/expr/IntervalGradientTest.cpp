// EvaluateIntervalGradient and EvaluateIntervalSlope: their value bound is
// EvaluateInterval's, their slope bounds hold the point gradient
// (EvaluateGradient), and its product with any direction of a box of
// directions, at every point of a box where F has a value, and on small cases they are the exact
// ranges, or infinite where a slope has no bound.
#include "expr/IntervalGradient.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/GradientEvaluator.h"
#include "tests/expr/RandomBox.h"
#include "tests/expr/RandomFormula.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

namespace zeroset {
namespace {

// The gradient at a point, or nothing where F fails or faults there.
std::optional<TGradient> PointGradient(const TCompiledFormula& compiled,
                                       const TFormulaVariables& vars) {
    TFormulaError error = TFormulaError::None;
    try {
        const TGradient g = EvaluateGradient(compiled, vars, error);
        if (error == TFormulaError::None) {
            return g;
        }
    } catch (const TArithmeticFault&) {
    }
    return std::nullopt;
}

// Whether a bound holds a point's slope; a slope that overflowed, or a NaN
// one (an infinite slope of one operand beside another's), only in a bound
// that is not finite.
bool Holds(const TInterval& bound, double slope) {
    if (!std::isfinite(slope)) {
        return !std::isfinite(bound.lo) || !std::isfinite(bound.hi);
    }
    return bound.Contains(slope);
}

TEST(EvaluateIntervalGradient, RandomFormulasEncloseThePointGradientOverRandomBoxes) {
    test::TRandomFormula random(20261217);
    int finiteBounds = 0;
    int boxes = 0;
    for (int formulas = 0; formulas < 2000; ++formulas) {
        TCompiledFormula compiled;
        const std::string formula = test::NextCompiled(random, 4, compiled);
        TFormulaVariables params;
        if (random.Chance(0.3)) {
            params.K = random.Uniform(-3.0, 3.0);
            params.T = random.Uniform(0.0, 200.0);
        }
        for (int b = 0; b < 3; ++b) {
            const TBox box{test::RandomRange(random), test::RandomRange(random),
                           test::RandomRange(random)};
            const TIntervalGradient bound = EvaluateIntervalGradient(compiled, box, params);
            const TRegionValue value = EvaluateInterval(compiled, box, params);
            ASSERT_EQ(bound.value, value.value) << formula;
            ASSERT_EQ(bound.mayFault, value.mayFault) << formula;
            ++boxes;
            finiteBounds += std::isfinite(bound.dx.lo) && std::isfinite(bound.dx.hi) &&
                                    std::isfinite(bound.dy.lo) && std::isfinite(bound.dy.hi) &&
                                    std::isfinite(bound.dz.lo) && std::isfinite(bound.dz.hi)
                                ? 1
                                : 0;
            // The rate along the directions of a box of directions.
            const TBox directions{test::RandomRange(random), test::RandomRange(random),
                                  test::RandomRange(random)};
            const TIntervalSlope along = EvaluateIntervalSlope(compiled, box, directions, params);
            ASSERT_EQ(along.value, value.value) << formula;
            for (const TFormulaVariables& point : test::DensePoints(box, params, random, 3, 20)) {
                const std::optional<TGradient> g = PointGradient(compiled, point);
                if (!g) {
                    continue;
                }
                const auto where = [&] {
                    return ::testing::Message()
                           << formula << " at (" << point.X << ", " << point.Y << ", " << point.Z
                           << "): slope " << g->dx << ", " << g->dy << ", " << g->dz
                           << " outside x [" << bound.dx.lo << ", " << bound.dx.hi << "] y ["
                           << bound.dy.lo << ", " << bound.dy.hi << "] z [" << bound.dz.lo << ", "
                           << bound.dz.hi << "]";
                };
                ASSERT_TRUE(Holds(bound.dx, g->dx)) << where();
                ASSERT_TRUE(Holds(bound.dy, g->dy)) << where();
                ASSERT_TRUE(Holds(bound.dz, g->dz)) << where();
                const double d[3] = {random.Uniform(directions.x.lo, directions.x.hi),
                                     random.Uniform(directions.y.lo, directions.y.hi),
                                     random.Uniform(directions.z.lo, directions.z.hi)};
                const double rate = g->dx * d[0] + g->dy * d[1] + g->dz * d[2];
                // The rate is formed in another order than the pass forms it
                // (the directions multiply the slopes at the leaves): equal
                // up to a few units in the last place.
                const double slack = 1e-13 * std::fabs(rate);
                ASSERT_TRUE(Holds({along.slope.lo - slack, along.slope.hi + slack}, rate))
                    << where() << " along (" << d[0] << ", " << d[1] << ", " << d[2] << ")";
            }
        }
    }
    // Bounds that are always infinite would pass the checks above and be of
    // no use: most random boxes must get finite ones.
    EXPECT_GT(finiteBounds, boxes / 2);
}

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr TInterval Unbounded{-Inf, Inf};

// One formula over one box, and the exact ranges of its slopes there; an
// unbounded expected range asks for a bound that is not finite.
struct TSlopeCase {
    const char* formula;
    TBox box;
    TInterval dx;
    TInterval dy;
};

void PrintTo(const TSlopeCase& c, std::ostream* out) {
    *out << c.formula;
}

class IntervalSlopeCase : public ::testing::TestWithParam<TSlopeCase> {};

// A bound must hold the exact range and exceed it by no more than rounding.
void ExpectRange(const TInterval& bound, const TInterval& exact, const char* formula,
                 const char* axis) {
    if (!std::isfinite(exact.lo) || !std::isfinite(exact.hi)) {
        EXPECT_FALSE(std::isfinite(bound.lo) && std::isfinite(bound.hi))
            << formula << " d" << axis << " [" << bound.lo << ", " << bound.hi << "]";
        return;
    }
    const double slack = 1e-12 * (1.0 + std::fabs(exact.lo) + std::fabs(exact.hi));
    EXPECT_LE(bound.lo, exact.lo) << formula << " d" << axis;
    EXPECT_GE(bound.hi, exact.hi) << formula << " d" << axis;
    EXPECT_GE(bound.lo, exact.lo - slack) << formula << " d" << axis;
    EXPECT_LE(bound.hi, exact.hi + slack) << formula << " d" << axis;
}

TEST_P(IntervalSlopeCase, GivesTheExactRangeOfEachSlope) {
    const TSlopeCase& c = GetParam();
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(c.formula, compiled), TFormulaError::None) << c.formula;
    TFormulaVariables params;
    params.K = 3.0;
    const TIntervalGradient g = EvaluateIntervalGradient(compiled, c.box, params);
    ExpectRange(g.dx, c.dx, c.formula, "x");
    ExpectRange(g.dy, c.dy, c.formula, "y");
}

constexpr TBox Unit{{1.0, 2.0}, {-1.0, 3.0}, {0.0, 0.0}};
constexpr TBox AboutZero{{-1.0, 2.0}, {0.0, 1.0}, {0.0, 0.0}};

INSTANTIATE_TEST_SUITE_P(
    Operations, IntervalSlopeCase,
    ::testing::Values(
        // Sums, products, parameters: 2x and 2y; y and x; k.
        TSlopeCase{"x^2+y^2-1", Unit, {2.0, 4.0}, {-2.0, 6.0}},
        TSlopeCase{"x*y-k*x", Unit, {-4.0, 0.0}, {1.0, 2.0}},
        // A quotient: 1/y and -x/y^2 over y from 1 to 2 (x and y swapped).
        TSlopeCase{"y/x", {{1.0, 2.0}, {1.0, 1.0}, {0.0, 0.0}}, {-1.0, -0.25}, {0.5, 1.0}},
        // A kink inside the box: the hull of the slopes on either side.
        TSlopeCase{"abs(x)", AboutZero, {-1.0, 1.0}, {0.0, 0.0}},
        TSlopeCase{"abs(x)", Unit, {1.0, 1.0}, {0.0, 0.0}},
        // min decided over the whole box, and undecided.
        TSlopeCase{"min(x;y+5)", Unit, {1.0, 1.0}, {0.0, 0.0}},
        TSlopeCase{"max(x;2*y)", Unit, {0.0, 1.0}, {0.0, 2.0}},
        // Functions: cos over [1, 2], exp, and the bounded root and
        // logarithm away from 0.
        TSlopeCase{"sin(x)", Unit, {std::cos(2.0), std::cos(1.0)}, {0.0, 0.0}},
        TSlopeCase{"sin(x)", {{0.0, 4.0}, {0.0, 0.0}, {0.0, 0.0}}, {-1.0, 1.0}, {0.0, 0.0}},
        TSlopeCase{"exp(x)", Unit, {std::exp(1.0), std::exp(2.0)}, {0.0, 0.0}},
        TSlopeCase{"sqrt(x)+ln(x)", Unit, {0.5 / std::sqrt(2.0) + 0.5, 1.5}, {0.0, 0.0}},
        TSlopeCase{"arctan(y)", AboutZero, {0.0, 0.0}, {0.5, 1.0}},
        // Whole powers of a base of either sign: 3x^2, -2 x^-3.
        TSlopeCase{"y^3", AboutZero, {0.0, 0.0}, {0.0, 3.0}},
        TSlopeCase{"x^(-2)", Unit, {-2.0, -0.25}, {0.0, 0.0}},
        // An exponent with a slope: x^y has slope x^y ln x in y.
        TSlopeCase{"x^y",
                   {{2.0, 2.0}, {1.0, 2.0}, {0.0, 0.0}},
                   {1.0, 4.0},
                   {2.0 * std::numbers::ln2, 4.0 * std::numbers::ln2}},
        // No bound: a root, an arc sine and a non-whole power reaching the
        // edge of their domain, a factorial over a range.
        TSlopeCase{"sqrt(x)", AboutZero, Unbounded, {0.0, 0.0}},
        TSlopeCase{"arcsin(y)", AboutZero, {0.0, 0.0}, Unbounded},
        TSlopeCase{"fa(x)", Unit, Unbounded, {0.0, 0.0}}));

// The rate along directions: each slope's range times the range of that
// direction component, summed; 0 where a slope is 0 whatever the direction.
TEST(EvaluateIntervalSlope, SumsTheRangesOfEachSlopeTimesItsDirection) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("x^2+y", compiled), TFormulaError::None);
    struct TCase {
        TBox directions;
        TInterval rate;
    };
    const TCase cases[] = {
        // [2, 4] [-1, 1] + [1, 1] [0.5, 1]
        {{{-1.0, 1.0}, {0.5, 1.0}, {-Inf, Inf}}, {-3.5, 5.0}},
        // Along x alone: [2, 4] [1, 1]; along -y: -1.
        {{{1.0, 1.0}, {0.0, 0.0}, {0.0, 0.0}}, {2.0, 4.0}},
        {{{0.0, 0.0}, {-1.0, -1.0}, {3.0, 3.0}}, {-1.0, -1.0}},
    };
    for (const TCase& c : cases) {
        ExpectRange(EvaluateIntervalSlope(compiled, Unit, c.directions, {}).slope, c.rate, "x^2+y",
                    "t");
    }
    // An unbounded slope gives an unbounded rate.
    ASSERT_EQ(CompileFormula("sqrt(x)", compiled), TFormulaError::None);
    const TInterval root =
        EvaluateIntervalSlope(compiled, AboutZero, {{1.0, 1.0}, {0.0, 0.0}, {0.0, 0.0}}, {}).slope;
    EXPECT_FALSE(std::isfinite(root.lo) && std::isfinite(root.hi));
}

} // namespace
} // namespace zeroset
