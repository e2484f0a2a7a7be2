#include "surface/SampleGrid.h"

#include "common/ArithmeticFault.h"
#include "surface/GridStep.h"
#include "tests/expr/RandomFormula.h"
#include "tests/support/RandomBox.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TryCompile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zeroset {
namespace {

using test::Box;
using test::DefaultBox;
using test::FaultOf;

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

// Both samplings tell of each whole layer in turn, out of the layers the box
// really has: the accumulated positions decide that count, not the box's
// height over the step (the defaults' 29th step lands just above the bound).
TEST_F(FillSampleGridTest, ProgressTellsEachLayerOutOfTheLayersSampled) {
    struct TRow {
        const char* name;
        SurfaceParams params;
        int nz;
    };
    const TRow rows[] = {
        {"defaults", DefaultBox(30), 29},
        {"z from 0 to 0.5", Box(-1, 1, -1, 1, 0, 0.5, 5), 2},
        {"101 nodal points", DefaultBox(101), 100},
        {"two nodal points", DefaultBox(2), 2},
    };
    using TProgressFill =
        TFormulaError (*)(const SurfaceParams&, double, const TCompiledFormula&, TFormulaVariables&,
                          TSampleGrid&, const TSampleProgress&);
    const std::pair<const char*, TProgressFill> fills[] = {
        {"rows", &FillSampleGrid},
        {"nodes", &FillSampleGridReference},
    };
    const TCompiledFormula compiled = Compile("x*y-z");
    for (const auto& [fillName, fill] : fills) {
        for (const TRow& row : rows) {
            SCOPED_TRACE(std::string(fillName) + ", " + row.name);
            std::vector<std::pair<int, int>> told;
            ASSERT_EQ(fill(row.params, GridStep(row.params), compiled, vars, grid,
                           [&told](int layers, int total) { told.emplace_back(layers, total); }),
                      TFormulaError::None);
            ASSERT_EQ(grid.Nz, row.nz);
            std::vector<std::pair<int, int>> expected;
            for (int k = 1; k <= row.nz; ++k) {
                expected.emplace_back(k, row.nz);
            }
            EXPECT_EQ(told, expected);
        }
    }
}

// A sampling that fails part way has told only of the layers it finished.
TEST_F(FillSampleGridTest, ProgressStopsAtTheLayerThatFails) {
    // The logarithm fails where its argument is not positive: from z = 0 on.
    const TCompiledFormula compiled = Compile("ln(-0.1-z)");
    const SurfaceParams params = DefaultBox(11);
    int last = 0;
    int total = 0;
    EXPECT_NE(FillSampleGrid(params, GridStep(params), compiled, vars, grid,
                             [&](int layers, int all) {
                                 last = layers;
                                 total = all;
                             }),
              TFormulaError::None);
    // The layers at z = -1, -0.8, ..., -0.2: five of eleven.
    EXPECT_EQ(last, 5);
    EXPECT_EQ(total, 11);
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

// What one sampling did: its error or fault, the counts and the variables.
struct TSamplingOutcome {
    TFormulaError error = TFormulaError::None;
    std::optional<TFaultKind> fault;
    int nx = 0, ny = 0, nz = 0;
    TFormulaVariables vars;
};

using TFill = TFormulaError (*)(const SurfaceParams&, double, const TCompiledFormula&,
                                TFormulaVariables&, TSampleGrid&);

TSamplingOutcome Sample(TFill fill, const SurfaceParams& params, double h,
                        const TCompiledFormula& compiled, const TFormulaVariables& start,
                        TSampleGrid& grid) {
    TSamplingOutcome outcome;
    outcome.vars = start;
    grid.Nx = 7;
    grid.Ny = 8;
    grid.Nz = 9;
    outcome.fault = FaultOf([&] { outcome.error = fill(params, h, compiled, outcome.vars, grid); });
    outcome.nx = grid.Nx;
    outcome.ny = grid.Ny;
    outcome.nz = grid.Nz;
    return outcome;
}

bool SameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The whole grids, so that a write outside the sampled nodes shows too.
void ExpectSameGrids(const TSampleGrid& batch, const TSampleGrid& reference,
                     const std::string& what) {
    const std::size_t bytes = TSampleGrid::NodeCount * sizeof(double);
    if (std::memcmp(batch.Data(), reference.Data(), bytes) == 0) {
        return;
    }
    for (std::size_t n = 0; n < TSampleGrid::NodeCount; ++n) {
        if (!SameBits(batch.Data()[n], reference.Data()[n])) {
            const std::size_t row = n / MaxNodesPerAxis;
            ADD_FAILURE() << what << ": first difference at k = " << row / MaxNodesPerAxis
                          << ", i = " << row % MaxNodesPerAxis << ", j = " << n % MaxNodesPerAxis
                          << ": " << batch.Data()[n] << " vs " << reference.Data()[n];
            return;
        }
    }
}

void ExpectSameOutcome(const TSamplingOutcome& batch, const TSamplingOutcome& reference,
                       const std::string& what) {
    EXPECT_EQ(batch.error, reference.error) << what;
    EXPECT_EQ(batch.fault, reference.fault) << what;
    EXPECT_EQ(batch.nx, reference.nx) << what;
    EXPECT_EQ(batch.ny, reference.ny) << what;
    EXPECT_EQ(batch.nz, reference.nz) << what;
    EXPECT_TRUE(SameBits(batch.vars.X, reference.vars.X)) << what;
    EXPECT_TRUE(SameBits(batch.vars.Y, reference.vars.Y)) << what;
    EXPECT_TRUE(SameBits(batch.vars.Z, reference.vars.Z)) << what;
}

// Two grids kept in step: each case runs the batch sampling on one and the
// node-by-node reference on the other, and afterwards every element, the
// counts, the error or fault and the variables must agree.
class FillSampleGridDifferentialTest : public ::testing::Test {
protected:
    void Compare(const std::string& formula, const SurfaceParams& params, double h,
                 const TFormulaVariables& start) {
        TCompiledFormula compiled;
        if (!test::TryCompile(formula, compiled)) {
            return;
        }
        const TSamplingOutcome reference =
            Sample(&FillSampleGridReference, params, h, compiled, start, referenceGrid);
        const TSamplingOutcome batch =
            Sample(&FillSampleGrid, params, h, compiled, start, batchGrid);
        const std::string what =
            formula + " over x " + std::to_string(params.DefX1) + ".." +
            std::to_string(params.DefX2) + ", y " + std::to_string(params.DefY1) + ".." +
            std::to_string(params.DefY2) + ", z " + std::to_string(params.DefZ1) + ".." +
            std::to_string(params.DefZ2) + ", h " + std::to_string(h);
        ExpectSameOutcome(batch, reference, what);
        ExpectSameGrids(batchGrid, referenceGrid, what);
        ++compared;
        failed += reference.error != TFormulaError::None || reference.fault ? 1 : 0;
    }

    TSampleGrid batchGrid;
    TSampleGrid referenceGrid;
    int compared = 0;
    int failed = 0;
};

TEST_F(FillSampleGridDifferentialTest, RandomFormulasOverRandomBoxes) {
    test::TRandomFormula random(4711);
    while (compared < 400) {
        const SurfaceParams params = test::RandomBox(random);
        const double range = std::max({params.DefX2 - params.DefX1, params.DefY2 - params.DefY1,
                                       params.DefZ2 - params.DefZ1});
        if (!(range > 0.0)) {
            continue;
        }
        TFormulaVariables start;
        if (random.Chance(0.3)) {
            start.K = random.Uniform(-2.0, 2.0);
            start.T = random.Integer(0, 4);
        }
        Compare(random.Next(random.Integer(1, 4)), params, GridStep(params), start);
    }
    // Both outcomes must be well represented for the comparison to mean much.
    EXPECT_GT(failed, compared / 10);
    EXPECT_LT(failed, compared * 9 / 10);
}

TEST_F(FillSampleGridDifferentialTest, ChosenFormulasBoxesAndSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const char* const formulas[] = {test::DefaultFormula, "x^2+y^2+z^2-0.25", "1/(y-0.5)", "ln(x)",
                                    "sqrt(-0.75-z)", "(x+1)*10^300*10^300", "1/exp(1000*(y-0.9))",
                                    "arctan(y*10^300*10^300)", "x*z", "y", "k+n+r+s+t",
                                    // Missing or surplus operands, reported only when reached.
                                    "x+", "ln(y-2)+", "2x", "1/(y+1)+2y"};
    struct TBox {
        SurfaceParams params;
        double h;
    };
    const SurfaceParams unit = DefaultBox(11);
    const TBox boxes[] = {
        {unit, GridStep(unit)},
        {Box(-1, 1, 0, 2, -1, 1, 30), GridStep(Box(-1, 1, 0, 2, -1, 1, 30))},
        {Box(-1, 1, 1, -1, -1, 1, 11), 0.2},
        // Rows of 101 nodes, and of 1.
        {Box(0, 0.01, -1, 1, 0, 0.01, 101), 0.02 / 1.01},
        {Box(-1, 1, 0, 0.01, -1, 1, 11), 0.2},
        // Steps that never pass the bound: 101 samples along every axis.
        {Box(-0.1, 0.1, -0.1, 0.1, -0.1, 0.1, 3), 0.0},
        // Positions that leave the double range: in the first row's y loop,
        // and in the x loop.
        {Box(0, 1, 0, 1.7e308, 0, 1, 2), 1.7e308},
        {Box(0, 1.7e308, 0, 1, 0, 1, 2), 1.7e308},
        // Positions that are not finite from the start.
        {Box(0, 1, nan, 1, 0, 1, 3), 0.5},
        {Box(inf, 1, 0, 1, 0, 1, 3), 0.5},
    };
    for (const char* formula : formulas) {
        for (const TBox& box : boxes) {
            Compare(formula, box.params, box.h, TFormulaVariables{});
        }
    }
    EXPECT_EQ(compared, std::size(formulas) * std::size(boxes));
}

TEST(SampleGrid, NewGridIsZeroWithYAdjacent) {
    TSampleGrid grid;
    const double* values = grid.Data();
    EXPECT_TRUE(std::all_of(values, values + TSampleGrid::NodeCount,
                            [](double value) { return value == 0.0; }));
    EXPECT_EQ(&grid.G(3, 5, 7), values + (101 * 7 + 3) * 101 + 5);
}

} // namespace
} // namespace zeroset
