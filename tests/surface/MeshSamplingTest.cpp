#include "surface/MeshSampling.h"

#include "expr/FormulaEvaluator.h"
#include "surface/GridStep.h"
#include "surface/SampleGrid.h"
#include "tests/expr/RandomFormula.h"
#include "tests/support/RandomBox.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TryCompile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

using test::Box;
using test::DefaultBox;

bool SameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The mesh sampler, layer by layer up to its first fault, against the
// picture's node-by-node sampling of the same box: the same counts, the same
// bits at every node before the fault, the same fault at the same point.
class MeshSamplingDifferentialTest : public ::testing::Test {
protected:
    void Compare(const std::string& formula, const SurfaceParams& params) {
        TCompiledFormula compiled;
        if (!test::TryCompile(formula, compiled)) {
            return;
        }
        const std::string what = formula + " with " + std::to_string(params.NodalPoints) +
                                 " nodal points from " + std::to_string(params.DefX1);
        TFormulaVariables vars;
        TFormulaError error = TFormulaError::None;
        std::optional<TFaultKind> arithmetic;
        try {
            error = FillSampleGridReference(params, GridStep(params), compiled, vars, grid);
        } catch (const TArithmeticFault& fault) {
            arithmetic = fault.Kind();
        }
        const bool referenceFailed = error != TFormulaError::None || arithmetic;

        const TMeshAxes axes = MeshAxes(params, TAxisEnd::Accumulated);
        const int nx = static_cast<int>(axes.x.size());
        const int ny = static_cast<int>(axes.y.size());
        const int nz = static_cast<int>(axes.z.size());
        TMeshSampler sampler(axes, compiled);
        std::vector<double> layer(static_cast<std::size_t>(nx * ny));
        TMeshFault fault;
        for (int k = 0; k < nz && !fault.Happened(); ++k) {
            const bool clean = sampler.SampleLayer(k, layer.data(), std::size_t(ny), fault);
            EXPECT_EQ(clean, !fault.Happened()) << what;
            for (int i = 0; i < nx; ++i) {
                for (int j = 0; j < ny; ++j) {
                    if (fault.Happened() && std::tie(i, j) >= std::tie(fault.i, fault.j)) {
                        continue;
                    }
                    ASSERT_TRUE(SameBits(layer[std::size_t(i * ny + j)], grid.G(i, j, k)))
                        << what << " at " << i << ", " << j << ", " << k;
                }
            }
        }
        ASSERT_EQ(fault.Happened(), referenceFailed) << what;
        if (referenceFailed) {
            EXPECT_EQ(fault.error, error) << what;
            EXPECT_EQ(fault.arithmetic, arithmetic) << what;
            // After a position beyond the double range the picture's
            // variables hold the positions past the loops it finished; the
            // mesh names the last node evaluated.
            const bool positionOverflow =
                axes.overflowLayer == fault.k && axes.overflowRow == fault.i && fault.j == ny - 1;
            if (!positionOverflow) {
                EXPECT_TRUE(SameBits(fault.point.x, vars.X)) << what;
                EXPECT_TRUE(SameBits(fault.point.y, vars.Y)) << what;
                EXPECT_TRUE(SameBits(fault.point.z, vars.Z)) << what;
            }
            EXPECT_EQ(axes.x[std::size_t(fault.i)], fault.point.x) << what;
            EXPECT_EQ(axes.y[std::size_t(fault.j)], fault.point.y) << what;
            EXPECT_EQ(axes.z[std::size_t(fault.k)], fault.point.z) << what;
            ++failed;
        } else {
            EXPECT_EQ(nx, grid.Nx) << what;
            EXPECT_EQ(ny, grid.Ny) << what;
            EXPECT_EQ(nz, grid.Nz) << what;
        }
        ++compared;
    }

    TSampleGrid grid;
    int compared = 0;
    int failed = 0;
};

TEST_F(MeshSamplingDifferentialTest, RandomFormulasOverRandomBoxes) {
    test::TRandomFormula random(1913);
    while (compared < 300) {
        const SurfaceParams params = test::RandomBox(random);
        if (CheckSamplingLimits(params) != TSurfaceError::None) {
            continue;
        }
        Compare(random.Next(random.Integer(1, 4)), params);
    }
    EXPECT_GT(failed, compared / 10);
    EXPECT_LT(failed, compared * 9 / 10);
}

TEST_F(MeshSamplingDifferentialTest, ChosenFormulasAndBoxes) {
    const char* const formulas[] = {
        test::DefaultFormula,  "1/(y-0.5)",           "ln(x)", "sqrt(-0.75-z)",
        "(x+1)*10^300*10^300", "1/exp(1000*(y-0.9))", "x+",    "ln(y-2)+"};
    const SurfaceParams boxes[] = {
        DefaultBox(11),
        DefaultBox(30),
        Box(-1, 1, 0, 2, -1, 1, 30),
        Box(-1, 1, -1, 1, 0, 0.5, 5),
        Box(0, 0.01, -1, 1, 0, 0.01, 101),
        // Positions that leave the double range: in the first row's y loop,
        // in the x loop and in the z loop.
        Box(0, 1, 0, 1.7e308, 0, 1, 2),
        Box(0, 1.7e308, 0, 1, 0, 1, 2),
        Box(0, 1, 0, 1, 0, 1.7e308, 2),
    };
    for (const char* formula : formulas) {
        for (const SurfaceParams& box : boxes) {
            Compare(formula, box);
        }
    }
    EXPECT_EQ(compared, int(std::size(formulas) * std::size(boxes)));
}

// Rows far longer than the batch evaluator's lanes: each value is still the
// node-by-node one, and a fault deep in a row is found at its node.
TEST(MeshSampler, LongRowsKeepEveryValueAndTheFirstFault) {
    // h = 0.01 along y, the longest side: y(180) is the first position
    // above 1.795.
    const SurfaceParams params = Box(-0.05, 0.05, 0, 2.49, 0, 0.02, 250);
    const TMeshAxes axes = MeshAxes(params);
    ASSERT_EQ(axes.y.size(), 250U);
    ASSERT_LT(axes.y[179], 1.795);
    ASSERT_GT(axes.y[180], 1.795);
    const std::size_t ny = axes.y.size();
    std::vector<double> layer(axes.x.size() * ny);
    for (const char* formula : {"x^3-2*y*z+sin(y*x)", "sqrt(1.795-y)+x*x"}) {
        SCOPED_TRACE(formula);
        TCompiledFormula compiled;
        ASSERT_EQ(CompileFormula(formula, compiled), TFormulaError::None);
        TMeshSampler sampler(axes, compiled);
        TMeshFault fault;
        const bool clean = sampler.SampleLayer(1, layer.data(), ny, fault);
        TFormulaVariables vars;
        vars.Z = axes.z[1];
        for (std::size_t i = 0; i < axes.x.size(); ++i) {
            vars.X = axes.x[i];
            for (std::size_t j = 0; j < ny; ++j) {
                vars.Y = axes.y[j];
                TFormulaError error = TFormulaError::None;
                const double value = EvaluateFormula(compiled, vars, error);
                if (error != TFormulaError::None) {
                    ASSERT_FALSE(clean);
                    EXPECT_EQ(fault.error, error);
                    EXPECT_EQ(fault.i, int(i));
                    EXPECT_EQ(fault.j, int(j));
                    EXPECT_EQ(fault.k, 1);
                    EXPECT_EQ(fault.point, (TVector3{vars.X, vars.Y, vars.Z}));
                    return;
                }
                ASSERT_TRUE(SameBits(layer[i * ny + j], value)) << i << ", " << j;
            }
        }
        EXPECT_TRUE(clean);
    }
    FAIL() << "the second formula must fault";
}

TEST(MeshAxes, PositionsAccumulateUpToTheNodalPoints) {
    // 1001 nodal points over the default box: h = 0.002; the accumulated
    // positions drift, and the last lands below or above 1 by the rounding.
    const TMeshAxes axes = MeshAxes(DefaultBox(1001), TAxisEnd::Accumulated);
    EXPECT_EQ(axes.h, 2.0 / 1000);
    ASSERT_GE(axes.x.size(), 1000U);
    ASSERT_LE(axes.x.size(), 1001U);
    for (std::size_t i = 1; i < axes.x.size(); ++i) {
        ASSERT_EQ(axes.x[i], axes.x[i - 1] + axes.h);
    }
    EXPECT_EQ(axes.x, axes.y);
    EXPECT_EQ(axes.x, axes.z);
    // A step too small to move the position still ends at NodalPoints.
    const TMeshAxes stuck = MeshAxes(Box(1e17, 1e17 + 16, 0, 1, 0, 1, 1001));
    EXPECT_EQ(stuck.x.size(), 1001U);
}

// A mesh's axes end at the box's upper bound, whatever the accumulated
// rounding did to the last node; the nodes before it are the picture's.
TEST(MeshAxes, LastNodeIsTheUpperBound) {
    for (const int nodalPoints : {101, 201, 501, 1001, 2001}) {
        SCOPED_TRACE(nodalPoints);
        const SurfaceParams params = DefaultBox(nodalPoints);
        const TMeshAxes accumulated = MeshAxes(params, TAxisEnd::Accumulated);
        const TMeshAxes axes = MeshAxes(params);
        for (const std::vector<double>* axis : {&axes.x, &axes.y, &axes.z}) {
            ASSERT_EQ(axis->size(), std::size_t(nodalPoints));
            EXPECT_EQ(axis->front(), -1.0);
            EXPECT_EQ(axis->back(), 1.0);
            EXPECT_TRUE(std::equal(axis->begin(), axis->end() - 1, accumulated.x.begin()));
        }
    }
    // A shorter side ends at its own bound: moved there when the last
    // accumulated node is within half a step, one more node otherwise.
    struct TRow {
        double upper;
        std::size_t count;
    };
    // h = 0.2 from the 11 nodal points along x.
    const TRow rows[] = {{0.45, 3}, {0.55, 4}, {0.6, 4}, {0.61, 4}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.upper);
        const TMeshAxes axes = MeshAxes(Box(-1, 1, 0, row.upper, 0, 1, 11));
        ASSERT_EQ(axes.y.size(), row.count);
        EXPECT_EQ(axes.y.back(), row.upper);
        EXPECT_EQ(axes.y[1], 0.2);
    }
}

// Where a position leaves the double range, the sampler reports the overflow
// after the row at which the picture's sampling steps past it: y steps after
// every row, so the first; x after each row's last y, so the last x of the
// first layer; z after the last row of its layer.
TEST(MeshSampler, PositionOverflowComesAfterTheRowThatStepsPastIt) {
    struct TRow {
        const char* name;
        SurfaceParams params;
        int i, k;
    };
    const TRow rows[] = {
        {"y", Box(0, 0.85e308, 0, 1.7e308, 0, 1, 3), 0, 0},
        {"x", Box(0, 1.7e308, 0, 0.85e308, 0, 1, 3), 2, 0},
        {"z", Box(0, 0.85e308, 0, 1, 0, 1.7e308, 3), 1, 2},
    };
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("x-y", compiled), TFormulaError::None);
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        const TMeshAxes axes = MeshAxes(row.params);
        const std::size_t ny = axes.y.size();
        std::vector<double> layer(axes.x.size() * ny);
        TMeshSampler sampler(axes, compiled);
        TMeshFault fault;
        int k = 0;
        while (k < int(axes.z.size()) && sampler.SampleLayer(k, layer.data(), ny, fault)) {
            ++k;
        }
        ASSERT_TRUE(fault.Happened());
        EXPECT_EQ(fault.arithmetic, TFaultKind::Overflow);
        EXPECT_EQ(fault.k, row.k);
        EXPECT_EQ(fault.i, row.i);
        EXPECT_EQ(fault.j, int(ny) - 1);
    }
}

// A zero is kept as +0 in the range whichever sign it had, so that the range
// is the same bits whichever thread sampled the node.
TEST(SampleRange, ZeroOfEitherSignIsPlusZero) {
    const TSampleRange negativeZero{-0.0, -0.0};
    const TSampleRange positiveZero{0.0, 0.0};
    const TSampleRange pairs[][2] = {{negativeZero, negativeZero},
                                     {TSampleRange{}, negativeZero},
                                     {positiveZero, negativeZero},
                                     {negativeZero, positiveZero}};
    for (const auto& pair : pairs) {
        TSampleRange range = pair[0];
        range.Merge(pair[1]);
        EXPECT_TRUE(SameBits(range.smallest, 0.0));
        EXPECT_TRUE(SameBits(range.largest, 0.0));
    }
    // Other values are kept as they are.
    TSampleRange range;
    range.Merge({-2.5, 3.0});
    EXPECT_EQ(range.smallest, -2.5);
    EXPECT_EQ(range.largest, 3.0);
}

} // namespace
} // namespace zeroset
