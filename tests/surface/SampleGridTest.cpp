#include "surface/SampleGrid.h"

#include "common/ArithmeticFault.h"
#include "surface/GridStep.h"
#include "tests/surface/SurfaceTestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace zeroset {
namespace {

using testing::Box;
using testing::DefaultBox;
using testing::FaultOf;

// A value no formula below produces, to see which nodes were written.
constexpr double Untouched = -12345.0;

class FillSampleGridTest : public ::testing::Test {
protected:
    TCompiledFormula Compile(const std::string& formula) {
        TCompiledFormula compiled;
        EXPECT_EQ(CompileFormula(formula, compiled), TFormulaError::None) << formula;
        return compiled;
    }

    // Counts no sampling below can give, to see whether they were kept.
    void MarkCounts() {
        grid.Nx = 7;
        grid.Ny = 8;
        grid.Nz = 9;
    }
    void ExpectCountsKept() const {
        EXPECT_EQ(grid.Nx, 7);
        EXPECT_EQ(grid.Ny, 8);
        EXPECT_EQ(grid.Nz, 9);
    }

    TSampleGrid grid;
    TFormulaVariables vars;
};

TEST_F(FillSampleGridTest, CountsFollowTheAccumulatedPositions) {
    struct TRow {
        const char* name;
        SurfaceParams params;
        int nx, ny, nz;
    };
    const TRow rows[] = {
        // The 29th addition of 2/29 to -1 lands just above 1.
        {"defaults", DefaultBox(30), 29, 29, 29},
        {"11 nodal points", DefaultBox(11), 11, 11, 11},
        {"21 nodal points", DefaultBox(21), 21, 21, 21},
        {"101 nodal points", DefaultBox(101), 100, 100, 100},
        {"y from 0 to 2", Box(-1, 1, 0, 2, -1, 1, 30), 29, 30, 29},
        {"z from 0 to 0.5", Box(-1, 1, -1, 1, 0, 0.5, 5), 5, 5, 2},
        {"y reversed", Box(-1, 1, 1, -1, -1, 1, 11), 11, 1, 11},
        {"x shorter than a step", Box(0, 0.1, -1, 1, -1, 1, 11), 1, 11, 11},
        {"two nodal points", DefaultBox(2), 2, 2, 2},
    };
    const TCompiledFormula compiled = Compile("x+y+z");
    for (const TRow& row : rows) {
        ASSERT_EQ(CheckSamplingLimits(row.params), TSurfaceError::None) << row.name;
        EXPECT_EQ(FillSampleGrid(row.params, GridStep(row.params), compiled, vars, grid),
                  TFormulaError::None)
            << row.name;
        EXPECT_EQ(grid.Nx, row.nx) << row.name;
        EXPECT_EQ(grid.Ny, row.ny) << row.name;
        EXPECT_EQ(grid.Nz, row.nz) << row.name;
    }
}

TEST_F(FillSampleGridTest, EveryNodeHoldsFAtItsAccumulatedPosition) {
    // Three different side lengths, and a step whose multiples are not its
    // accumulated sums, so a swapped index or a recomputed position shows.
    const SurfaceParams params = Box(-1, 1, 0, 2.5, -0.4, 0.3, 30);
    const double h = GridStep(params);
    const auto positions = [h](double lower, int count) {
        std::vector<double> result{lower};
        while (static_cast<int>(result.size()) < count) {
            result.push_back(result.back() + h);
        }
        return result;
    };
    std::fill(grid.Data(), grid.Data() + TSampleGrid::NodeCount, Untouched);
    for (const char* axis : {"x", "y", "z"}) {
        ASSERT_EQ(FillSampleGrid(params, h, Compile(axis), vars, grid), TFormulaError::None);
        ASSERT_EQ(grid.Nx, 24);
        ASSERT_EQ(grid.Ny, 29);
        ASSERT_EQ(grid.Nz, 9);
        const std::vector<double> xs = positions(params.DefX1, grid.Nx);
        const std::vector<double> ys = positions(params.DefY1, grid.Ny);
        const std::vector<double> zs = positions(params.DefZ1, grid.Nz);
        for (int k = 0; k < grid.Nz; ++k) {
            for (int i = 0; i < grid.Nx; ++i) {
                for (int j = 0; j < grid.Ny; ++j) {
                    const double expected = axis[0] == 'x'   ? xs[static_cast<std::size_t>(i)]
                                            : axis[0] == 'y' ? ys[static_cast<std::size_t>(j)]
                                                             : zs[static_cast<std::size_t>(k)];
                    ASSERT_EQ(grid.G(i, j, k), expected)
                        << axis << " at " << i << ", " << j << ", " << k;
                }
                // Nothing past the end of a row is written.
                ASSERT_EQ(grid.G(i, grid.Ny, k), Untouched);
            }
            ASSERT_EQ(grid.G(grid.Nx, 0, k), Untouched);
        }
        ASSERT_EQ(grid.G(0, 0, grid.Nz), Untouched);
    }
}

TEST_F(FillSampleGridTest, FirstErrorEndsSamplingAndKeepsTheCounts) {
    struct TRow {
        const char* formula;
        SurfaceParams params;
        TFormulaError error;
        TVector3 point; // where the error happened
        int i, j, k;    // the node written last
    };
    const TRow rows[] = {
        {"ln(x)", DefaultBox(30), TFormulaError::InvalidLogArgument, {-1, -1, -1}, 0, 0, 0},
        // y = 0.5 is the second node: 1 / 0 there.
        {"1/(y-0.5)",
         Box(-1, 1, 0, 1, -1, 1, 5),
         TFormulaError::DivisionByZero,
         {-1, 0.5, -1},
         0,
         1,
         0},
        // z = -0.5 is the second layer: x = -1, y = -1 is its first node.
        {"sqrt(-0.75-z)", DefaultBox(5), TFormulaError::NegativeRoot, {-1, -1, -0.5}, 0, 0, 1},
    };
    for (const TRow& row : rows) {
        std::fill(grid.Data(), grid.Data() + TSampleGrid::NodeCount, Untouched);
        MarkCounts();
        const TFormulaError error =
            FillSampleGrid(row.params, GridStep(row.params), Compile(row.formula), vars, grid);
        EXPECT_EQ(error, row.error) << row.formula;
        ExpectCountsKept();
        EXPECT_EQ(vars.X, row.point.x) << row.formula;
        EXPECT_EQ(vars.Y, row.point.y) << row.formula;
        EXPECT_EQ(vars.Z, row.point.z) << row.formula;
        // The failing node's value was stored; the node after it was not reached.
        EXPECT_NE(grid.G(row.i, row.j, row.k), Untouched) << row.formula;
        EXPECT_EQ(grid.G(row.i, row.j + 1, row.k), Untouched) << row.formula;
    }
}

TEST_F(FillSampleGridTest, ArithmeticFaultsKeepTheCounts) {
    // The evaluator's overflow at the second x row.
    MarkCounts();
    const SurfaceParams params = DefaultBox(30);
    EXPECT_EQ(FaultOf([&] {
                  FillSampleGrid(params, GridStep(params), Compile("(x+1)*10^300*10^300"), vars,
                                 grid);
              }),
              TFaultKind::Overflow);
    ExpectCountsKept();
    EXPECT_EQ(vars.X, -1 + GridStep(params));

    // A position beyond the double range: the second x row's next position.
    const SurfaceParams huge = Box(0, 1.7e308, 0, 1, 0, 1, 2);
    EXPECT_EQ(FaultOf([&] { FillSampleGrid(huge, GridStep(huge), Compile("y"), vars, grid); }),
              TFaultKind::Overflow);
    ExpectCountsKept();
}

TEST_F(FillSampleGridTest, StepsThatNeverPassTheBoundStopAtTheGridsEdge) {
    const TCompiledFormula compiled = Compile("x");
    for (const double h : {0.0, -0.5, 1e-300, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(FillSampleGrid(DefaultBox(30), h, compiled, vars, grid), TFormulaError::None)
            << h;
        EXPECT_EQ(grid.Nx, MaxNodesPerAxis) << h;
        EXPECT_EQ(grid.Ny, MaxNodesPerAxis) << h;
        EXPECT_EQ(grid.Nz, MaxNodesPerAxis) << h;
    }
}

TEST(SampleGrid, NewGridIsZeroWithYAdjacent) {
    TSampleGrid grid;
    const double* values = grid.Data();
    EXPECT_TRUE(std::all_of(values, values + TSampleGrid::NodeCount,
                            [](double value) { return value == 0.0; }));
    EXPECT_EQ(&grid.G(3, 5, 7), values + (101 * 7 + 3) * 101 + 5);
    EXPECT_EQ(&SampleGrid(), &SampleGrid());
}

} // namespace
} // namespace zeroset
