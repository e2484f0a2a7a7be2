// SimplifyForRegion against the whole formula: at random points of random
// regions the simplified form gives the same bits, error and fault, and the
// operands it leaves out are those the region decides.
#include "expr/TapeSimplifier.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "tests/expr/RandomMinMax.h"
#include "tests/support/TryCompile.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace zeroset {
namespace {

// Everything EvaluateFormula says at one point.
struct TOutcome {
    std::uint64_t bits = 0;
    TFormulaError error = TFormulaError::None;
    std::optional<TFaultKind> fault;
    friend bool operator==(const TOutcome&, const TOutcome&) = default;
};

TOutcome Evaluate(const TCompiledFormula& compiled, const TFormulaVariables& vars) {
    TOutcome outcome;
    try {
        outcome.bits = std::bit_cast<std::uint64_t>(EvaluateFormula(compiled, vars, outcome.error));
        if (outcome.error != TFormulaError::None) {
            outcome.bits = 0;
        }
    } catch (const TArithmeticFault& fault) {
        outcome.fault = fault.Kind();
    }
    return outcome;
}

TInterval RandomRange(test::TRandomFormula& random) {
    const double centre = random.Uniform(-3.0, 3.0);
    const double half =
        random.Chance(0.2) ? 0.0 : random.Uniform(0.0, random.Chance(0.5) ? 0.05 : 1.0);
    return {centre - half, centre + half};
}

TEST(SimplifyForRegion, GivesTheWholeFormulasOutcomeAtRandomPointsOfRandomRegions) {
    test::TRandomFormula random(8080);
    TSimplifyWorkspace workspace;
    TCompiledFormula simplified;
    int formulas = 0;
    int shortened = 0;
    int regions = 0;
    while (formulas < 800) {
        const std::string formula = test::RandomMinMax(random, 4);
        TCompiledFormula compiled;
        if (!test::TryCompile(formula, compiled)) {
            continue;
        }
        ++formulas;
        TFormulaVariables params;
        params.K = random.Uniform(-2.0, 2.0);
        params.N = random.Uniform(-2.0, 2.0);
        for (int r = 0; r < 4; ++r) {
            const TBox box{RandomRange(random), RandomRange(random), RandomRange(random)};
            (void)SimplifyForRegion(compiled, box, params, simplified, workspace);
            ++regions;
            shortened += simplified.items.size() < compiled.items.size() ? 1 : 0;
            ASSERT_EQ(simplified.items.back().code, EndMarker);
            for (int p = 0; p < 30; ++p) {
                TFormulaVariables vars = params;
                vars.X = p == 0 ? box.x.lo : p == 1 ? box.x.hi : random.Uniform(box.x.lo, box.x.hi);
                vars.Y = p == 0 ? box.y.lo : p == 1 ? box.y.hi : random.Uniform(box.y.lo, box.y.hi);
                vars.Z = p == 0 ? box.z.lo : p == 1 ? box.z.hi : random.Uniform(box.z.lo, box.z.hi);
                ASSERT_EQ(Evaluate(simplified, vars), Evaluate(compiled, vars))
                    << formula << " at (" << vars.X << ", " << vars.Y << ", " << vars.Z << ")";
            }
        }
    }
    // Exactness alone would pass for a simplifier that never drops anything.
    EXPECT_GT(shortened, regions / 10) << shortened << " of " << regions;
}

// A formula over a region, and the items the region's form keeps, written as
// the formula that compiles to them.
struct TRegionCase {
    const char* formula;
    TBox box;
    const char* simplified;
};

class SimplifiedRegion : public ::testing::TestWithParam<TRegionCase> {};

TEST_P(SimplifiedRegion, KeepsTheItemsOfTheChosenOperand) {
    const TRegionCase& c = GetParam();
    TCompiledFormula compiled;
    TCompiledFormula expected;
    ASSERT_EQ(CompileFormula(c.formula, compiled), TFormulaError::None);
    ASSERT_EQ(CompileFormula(c.simplified, expected), TFormulaError::None);
    TSimplifyWorkspace workspace;
    TCompiledFormula simplified;
    (void)SimplifyForRegion(compiled, c.box, TFormulaVariables{}, simplified, workspace);
    ASSERT_EQ(simplified.items.size(), expected.items.size()) << c.formula;
    for (std::size_t i = 0; i < expected.items.size(); ++i) {
        EXPECT_EQ(simplified.items[i].code, expected.items[i].code) << c.formula << " item " << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(simplified.items[i].value),
                  std::bit_cast<std::uint64_t>(expected.items[i].value))
            << c.formula << " item " << i;
    }
}

constexpr TInterval Zero{0.0, 0.0};

INSTANTIATE_TEST_SUITE_P(
    Regions, SimplifiedRegion,
    ::testing::Values(
        // Decided either way, and nested: only the chosen operand is left.
        TRegionCase{"max(x;y)", {{0.0, 1.0}, {1.5, 2.0}, Zero}, "y"},
        TRegionCase{"min(x;y)", {{0.0, 1.0}, {1.5, 2.0}, Zero}, "x"},
        TRegionCase{"min(max(x;y);z+1)*2", {{0.0, 1.0}, {1.5, 2.0}, {5.0, 6.0}}, "y*2"},
        TRegionCase{"max(x;y;z)", {{3.0, 4.0}, {1.5, 2.0}, {-1.0, 2.5}}, "x"},
        TRegionCase{"max(x;y;z)", {{3.0, 4.0}, {1.5, 2.0}, {-1.0, 3.5}}, "max(x;z)"},
        // A tie at one point is left to the order rule: nothing is dropped.
        TRegionCase{"max(x;y)", {{0.0, 1.0}, {1.0, 2.0}, Zero}, "max(x;y)"},
        // An operand that may fault stays, even where it never wins, since
        // the whole formula faults there; once it cannot, it goes.
        TRegionCase{"min(x;sqrt(y)+5)", {{0.0, 1.0}, {-1.0, 4.0}, Zero}, "min(x;sqrt(y)+5)"},
        TRegionCase{"min(x;sqrt(y)+5)", {{0.0, 1.0}, {0.0, 4.0}, Zero}, "x"},
        TRegionCase{"min(1/x;y)", {{-1.0, 1.0}, {5.0, 6.0}, Zero}, "min(1/x;y)"},
        // Missing operands: the whole form is kept.
        TRegionCase{"min(x;y)+", {{0.0, 1.0}, {1.5, 2.0}, Zero}, "min(x;y)+"}));

} // namespace
} // namespace zeroset
