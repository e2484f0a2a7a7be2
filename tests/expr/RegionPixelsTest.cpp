// Pixels by regions (interval culling and a form simplified per region)
// against every pixel evaluated on its own, for the large shape drawings and
// for random formulas with min, max, faults and parameters on random boxes and
// picture sizes.
#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/Operations.h"
#include "tests/expr/RandomMinMax.h"
#include "tests/support/ShapeTape.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// The first pixel where the two pictures differ, or -1.
long FirstDifference(const std::vector<test::TPixel>& a, const std::vector<test::TPixel>& b) {
    for (std::size_t n = 0; n < a.size() && n < b.size(); ++n) {
        if (a[n] != b[n]) {
            return static_cast<long>(n);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

TEST(ShapeTape, IsADrawingOfAbout8000ItemsOfTheBenchmarksOperations) {
    const TCompiledFormula tape = test::ShapeTape();
    EXPECT_GT(tape.items.size(), 7500u);
    EXPECT_LT(tape.items.size(), 8500u);
    TFormulaError error = TFormulaError::None;
    (void)EvaluateFormula(tape, TFormulaVariables{}, error);
    EXPECT_EQ(error, TFormulaError::None);
}

TEST(TiledPixels, EqualBruteForceOnTheShapeDrawing) {
    const TCompiledFormula tape = test::ShapeTape();
    // Not square, and not a power of two, so that edge regions are partial.
    const test::TPictureGrid grid{200, 136, -1.1, 1.05, -0.95, 1.2};
    std::vector<test::TPixel> brute;
    std::vector<test::TPixel> tiled;
    test::BruteForcePixels(tape, grid, TFormulaVariables{}, brute);
    test::TTiledPixels tiles;
    tiles.Run(tape, grid, TFormulaVariables{}, tiled);
    EXPECT_EQ(FirstDifference(brute, tiled), -1);
    // Both kinds of pixel occur, or the drawing would test little.
    EXPECT_NE(std::count(brute.begin(), brute.end(), test::TPixel::Inside), 0);
    EXPECT_NE(std::count(brute.begin(), brute.end(), test::TPixel::Outside), 0);
}

TEST(TiledPixels, EqualBruteForceOnRandomFormulasBoxesAndSizes) {
    test::TRandomFormula random(515);
    test::TTiledPixels tiles;
    std::vector<test::TPixel> brute;
    std::vector<test::TPixel> tiled;
    int formulas = 0;
    while (formulas < 150) {
        const std::string formula = test::RandomMinMax(random, 3);
        TCompiledFormula compiled;
        try {
            if (CompileFormula(formula, compiled) != TFormulaError::None) {
                continue;
            }
        } catch (const TArithmeticFault&) {
            continue;
        }
        ++formulas;
        TFormulaVariables params;
        params.K = random.Uniform(-2.0, 2.0);
        params.T = random.Uniform(0.0, 5.0);
        const double x1 = random.Uniform(-3.0, 1.0);
        const double y1 = random.Uniform(-3.0, 1.0);
        const test::TPictureGrid grid{random.Integer(1, 70),
                                      random.Integer(1, 70),
                                      x1,
                                      x1 + random.Uniform(0.01, 4.0),
                                      y1,
                                      y1 + random.Uniform(0.01, 4.0)};
        test::BruteForcePixels(compiled, grid, params, brute);
        tiles.Run(compiled, grid, params, tiled);
        ASSERT_EQ(FirstDifference(brute, tiled), -1)
            << formula << " on " << grid.width << "x" << grid.height;
    }
}

} // namespace
} // namespace zeroset
