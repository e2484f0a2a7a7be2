// Sections by regions (interval culling and a form simplified per region, in
// tiles on several threads) against every pixel evaluated on its own, for the
// large shape drawings and for random formulas with min, max, faults and
// parameters on random planes, boxes and picture sizes.
#include "render/Section.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/Operations.h"
#include "tests/expr/RandomMinMax.h"
#include "tests/support/ShapeTape.h"
#include "tests/support/TryCompile.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// The first pixel where the two pictures differ, or -1.
long FirstDifference(const std::vector<TSectionPixel>& a, const std::vector<TSectionPixel>& b) {
    for (std::size_t n = 0; n < a.size() && n < b.size(); ++n) {
        if (a[n] != b[n]) {
            return static_cast<long>(n);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

std::size_t CountOf(const std::vector<TSectionPixel>& pixels, TSectionPixel pixel) {
    return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), pixel));
}

// The pixel counts the renderer reports are those of the pixels it wrote.
void ExpectStatsOf(const TSectionStats& stats, const std::vector<TSectionPixel>& pixels) {
    EXPECT_EQ(stats.Inside, CountOf(pixels, TSectionPixel::Inside));
    EXPECT_EQ(stats.Outside, CountOf(pixels, TSectionPixel::Outside));
    EXPECT_EQ(stats.Undefined, CountOf(pixels, TSectionPixel::Undefined));
}

TEST(ShapeTape, IsADrawingOfAbout8000ItemsOfTheBenchmarksOperations) {
    const TCompiledFormula tape = test::ShapeTape();
    EXPECT_GT(tape.items.size(), 7500u);
    EXPECT_LT(tape.items.size(), 8500u);
    TFormulaError error = TFormulaError::None;
    (void)EvaluateFormula(tape, TFormulaVariables{}, error);
    EXPECT_EQ(error, TFormulaError::None);
}

TEST(Section, EqualsBruteForceOnTheShapeDrawingForAnyThreadCount) {
    const TCompiledFormula tape = test::ShapeTape();
    // Not square, and not a multiple of a tile, so that edge regions are
    // partial.
    const TSectionGrid grid{200, 136, -1.1, 1.05, -0.95, 1.2, {TSectionAxis::Z, 0.0}};
    std::vector<TSectionPixel> brute;
    test::BruteForcePixels(tape, grid, TFormulaVariables{}, brute);
    // Both kinds of pixel occur, or the drawing would test little.
    EXPECT_NE(CountOf(brute, TSectionPixel::Inside), 0u);
    EXPECT_NE(CountOf(brute, TSectionPixel::Outside), 0u);
    TSectionRenderer renderer;
    for (const int threads : {1, 2, 3}) {
        std::vector<TSectionPixel> tiled;
        const TSectionStats stats =
            renderer.Render(tape, grid, TFormulaVariables{}, threads, tiled);
        EXPECT_EQ(FirstDifference(brute, tiled), -1) << threads << " threads";
        ExpectStatsOf(stats, tiled);
    }
}

// A formula that reads each axis differently, so that a plane or an axis
// of the picture taken for another shows.
TEST(Section, EachAxisPutsThePlaneAndThePictureAxesWhereTheyBelong) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("x+2*y*y-3*z+k", compiled), TFormulaError::None);
    TFormulaVariables params;
    params.K = 0.25;
    SurfaceParams box;
    box.DefX1 = -1.0;
    box.DefX2 = 2.0;
    box.DefY1 = -0.5;
    box.DefY2 = 1.5;
    box.DefZ1 = -2.0;
    box.DefZ2 = 0.75;
    TSectionRenderer renderer;
    for (const TSectionAxis axis : {TSectionAxis::X, TSectionAxis::Y, TSectionAxis::Z}) {
        const TSectionGrid grid = SectionGrid(box, {axis, 0.3}, 37, 23);
        std::vector<TSectionPixel> brute;
        std::vector<TSectionPixel> tiled;
        test::BruteForcePixels(compiled, grid, params, brute);
        renderer.Render(compiled, grid, params, 2, tiled);
        EXPECT_EQ(FirstDifference(brute, tiled), -1) << static_cast<int>(axis);
        EXPECT_NE(CountOf(brute, TSectionPixel::Inside), 0u);
        EXPECT_NE(CountOf(brute, TSectionPixel::Outside), 0u);
    }
    // The picture's axes of each plane, from the box's bounds.
    const struct {
        TSectionAxis Axis;
        double U1, U2, V1, V2;
    } cases[] = {
        {TSectionAxis::X, -0.5, 1.5, -2.0, 0.75},
        {TSectionAxis::Y, -1.0, 2.0, -2.0, 0.75},
        {TSectionAxis::Z, -1.0, 2.0, -0.5, 1.5},
    };
    for (const auto& c : cases) {
        const TSectionGrid grid = SectionGrid(box, {c.Axis, 0.3}, 10, 10);
        EXPECT_EQ(grid.U1, c.U1);
        EXPECT_EQ(grid.U2, c.U2);
        EXPECT_EQ(grid.V1, c.V1);
        EXPECT_EQ(grid.V2, c.V2);
    }
}

TEST(Section, EqualsBruteForceOnRandomFormulasPlanesBoxesAndSizes) {
    test::TRandomFormula random(515);
    TSectionRenderer renderer;
    std::vector<TSectionPixel> brute;
    std::vector<TSectionPixel> tiled;
    std::size_t undefined = 0;
    int formulas = 0;
    while (formulas < 150) {
        const std::string formula = test::RandomMinMax(random, 3);
        TCompiledFormula compiled;
        if (!test::TryCompile(formula, compiled)) {
            continue;
        }
        ++formulas;
        TFormulaVariables params;
        params.K = random.Uniform(-2.0, 2.0);
        params.T = random.Uniform(0.0, 5.0);
        const double u1 = random.Uniform(-3.0, 1.0);
        const double v1 = random.Uniform(-3.0, 1.0);
        const TSectionPlane plane{static_cast<TSectionAxis>(random.Integer(0, 2)),
                                  random.Uniform(-2.0, 2.0)};
        const TSectionGrid grid{random.Integer(1, 150),
                                random.Integer(1, 150),
                                u1,
                                u1 + random.Uniform(0.01, 4.0),
                                v1,
                                v1 + random.Uniform(0.01, 4.0),
                                plane};
        test::BruteForcePixels(compiled, grid, params, brute);
        const TSectionStats stats =
            renderer.Render(compiled, grid, params, random.Integer(1, 3), tiled);
        ASSERT_EQ(FirstDifference(brute, tiled), -1)
            << formula << " on " << grid.Width << "x" << grid.Height;
        ExpectStatsOf(stats, tiled);
        undefined += stats.Undefined;
    }
    // Faults are among the cases, or the fault path would go untested.
    EXPECT_NE(undefined, 0u);
}

TEST(Section, PaintsEachKindOfPixelInItsColour) {
    const std::vector<TSectionPixel> pixels{TSectionPixel::Inside, TSectionPixel::Outside,
                                            TSectionPixel::Undefined, TSectionPixel::Inside};
    TPicture picture;
    picture.SetPicture(2, 2);
    PaintSection(pixels, picture);
    const auto colourAt = [&picture](int x, int y) {
        const std::uint8_t* p = picture.Row(y) + 3 * x;
        return TColor{p[2], p[1], p[0]};
    };
    EXPECT_EQ(colourAt(0, 0), (TColor{143, 235, 255}));
    EXPECT_EQ(colourAt(1, 0), (TColor{255, 255, 230}));
    EXPECT_EQ(colourAt(0, 1), (TColor{255, 120, 120}));
    EXPECT_EQ(colourAt(1, 1), (TColor{143, 235, 255}));
}

} // namespace
} // namespace zeroset
