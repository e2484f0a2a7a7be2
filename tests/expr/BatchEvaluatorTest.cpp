// TBatchEvaluator against EvaluateFormula: a clean row holds, lane for lane,
// the bits EvaluateFormula gives, and a row is suspect exactly when some lane
// would report an error or raise a fault there (for finite inputs), including
// the faults hidden behind a finite result.
#include "expr/BatchEvaluator.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "tests/expr/RandomBox.h"
#include "tests/expr/RandomFormula.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// What EvaluateFormula does at one point.
struct TScalarOutcome {
    double value = 0.0;
    TFormulaError error = TFormulaError::None;
    std::optional<TFaultKind> fault;

    bool Fine() const { return error == TFormulaError::None && !fault; }
};

TScalarOutcome EvaluateScalar(const TCompiledFormula& compiled, const TFormulaVariables& vars) {
    TScalarOutcome outcome;
    try {
        outcome.value = EvaluateFormula(compiled, vars, outcome.error);
    } catch (const TArithmeticFault& fault) {
        outcome.fault = fault.Kind();
    }
    return outcome;
}

std::uint64_t Bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TCompiledFormula Compile(const std::string& formula) {
    TCompiledFormula compiled;
    EXPECT_EQ(CompileFormula(formula, compiled), TFormulaError::None) << formula;
    return compiled;
}

// Runs one row through the batch and every lane through EvaluateFormula.
// A clean row must match bit for bit with no lane failing; returns whether
// the row was clean and sets allLanesFine.
bool CheckRow(TBatchEvaluator& batch, const TCompiledFormula& compiled, TFormulaVariables vars,
              std::span<const double> ys, bool& allLanesFine, const std::string& formula) {
    // A value no lane computes, to see that a suspect row writes nothing.
    constexpr double Untouched = -12345.0;
    std::array<double, TBatchEvaluator::MaxLanes> out{};
    out.fill(Untouched);
    const bool clean = batch.EvaluateRow(vars, ys, out.data());
    if (!clean) {
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == Untouched; }))
            << formula << ": a suspect row was written";
    }
    allLanesFine = true;
    for (std::size_t l = 0; l < ys.size(); ++l) {
        vars.Y = ys[l];
        const TScalarOutcome scalar = EvaluateScalar(compiled, vars);
        allLanesFine = allLanesFine && scalar.Fine();
        if (clean) {
            EXPECT_TRUE(scalar.Fine())
                << formula << " lane " << l << " at y = " << ys[l] << ": the batch missed a fault";
            EXPECT_EQ(Bits(out[l]), Bits(scalar.value))
                << formula << " lane " << l << " at (" << vars.X << ", " << vars.Y << ", " << vars.Z
                << "): " << out[l] << " vs " << scalar.value;
        }
    }
    return clean;
}

// Every test runs once for each vector unit this processor supports.
class BatchEvaluatorTest : public ::testing::TestWithParam<TVectorUnit> {
protected:
    void SetUp() override {
        if (!Supports(GetParam())) {
            GTEST_SKIP() << "this processor does not support the unit";
        }
    }
    // The stop request is process-wide: no test may leave it set.
    void TearDown() override { ClearStopRequest(); }
};

TEST_P(BatchEvaluatorTest, RandomFormulasMatchTheScalarEvaluator) {
    test::TRandomFormula random(20240607);
    int rows = 0;
    int cleanRows = 0;
    int formulas = 0;
    std::vector<double> ys;
    while (formulas < 1500) {
        TCompiledFormula compiled;
        const std::string formula = test::NextCompiled(random, 5, compiled);
        ++formulas;
        TBatchEvaluator batch(compiled, GetParam());
        ASSERT_TRUE(batch.Usable()) << formula;
        // Layers of rows as the sampling visits them: Z and K..T fixed while
        // X changes, so the per-layer values are reused and then renewed.
        for (int layer = 0; layer < 3; ++layer) {
            TFormulaVariables vars;
            vars.Z = random.Uniform(-2.0, 2.0);
            if (random.Chance(0.3)) {
                vars.K = random.Uniform(-3.0, 3.0);
                vars.N = random.Uniform(-3.0, 3.0);
                vars.R = random.Integer(-2, 4);
                vars.S = random.Uniform(-1e-15, 1e-15);
                vars.T = random.Uniform(0.0, 200.0);
            }
            for (int row = 0; row < 3; ++row) {
                vars.X = random.Chance(0.1) ? 0.0 : random.Uniform(-2.0, 2.0);
                // Often the same positions as the row before, as in a grid,
                // so that the values of Y alone are reused.
                if (ys.empty() || random.Chance(0.5)) {
                    const int count = random.Integer(1, TBatchEvaluator::MaxLanes);
                    ys.clear();
                    double y = random.Uniform(-2.0, 2.0);
                    const double step = random.Uniform(0.001, 0.1);
                    for (int j = 0; j < count; ++j) {
                        ys.push_back(random.Chance(0.05) ? std::round(y) : y);
                        y += step;
                    }
                }
                bool allLanesFine = false;
                const bool clean = CheckRow(batch, compiled, vars, ys, allLanesFine, formula);
                // With finite inputs the first value that is not finite comes
                // from finite operands, which EvaluateFormula reports; so a
                // suspect row always has a failing lane.
                EXPECT_EQ(clean, allLanesFine) << formula;
                ++rows;
                cleanRows += clean ? 1 : 0;
            }
        }
    }
    // Many random formulas fault somewhere, but the batch must carry the rest.
    ::testing::Test::RecordProperty("rows", rows);
    ::testing::Test::RecordProperty("clean_rows", cleanRows);
    EXPECT_GT(cleanRows, rows / 5) << cleanRows << " clean rows of " << rows;
}

TEST_P(BatchEvaluatorTest, InfiniteOrNaNVariablesNeverGiveACleanRowThatDiffers) {
    // Here a suspect row need not fail (arctan(inf) is fine), but a clean one
    // must still match.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* const formulas[] = {"arctan(x)+y", "1/x+y",  "x*0+y",   "exp(-x)*y", "x^0+y",
                                    "x^(-1)+y",    "y/k",    "k^0",     "arctan(y)", "1/y",
                                    "y^0",         "y^(-1)", "exp(-y)", "y^(-2.5)",  "sin(y)"};
    const double ys[] = {-inf, inf, nan, 1.0, -1.0};
    for (const char* formula : formulas) {
        const TCompiledFormula compiled = Compile(formula);
        TBatchEvaluator batch(compiled, GetParam());
        for (const double special : {inf, -inf, nan}) {
            TFormulaVariables vars;
            vars.X = special;
            vars.K = special;
            bool allLanesFine = false;
            (void)CheckRow(batch, compiled, vars, ys, allLanesFine, formula);
        }
    }
}

// Formulas that fault at one value of y and are fine at another; many of them
// overflow and then turn finite again, so only the checks on the way show it.
struct THiddenFault {
    std::string formula;
    double faulting; // a y where EvaluateFormula fails
    double fine;     // a y where it does not
};

TEST_P(BatchEvaluatorTest, OneFailingLaneMakesTheRowSuspect) {
    using test::Concat;
    using test::Huge;
    const double nearestHalfPi = std::numbers::pi / 2.0;
    const THiddenFault cases[] = {
        // Overflows behind a finite result.
        {"1/exp(1000*y)", 1.0, 0.1},
        {"arctan(exp(1000*y))", 1.0, 0.1},
        {"exp(-exp(1000*y))", 1.0, 0.1},
        {"exp(1000*y)^0", 1.0, 0.1},
        {"exp(1000*y)^(-1)", 1.0, 0.1},
        {"exp(1000*y)^(-2.5)", 1.0, 0.1},
        {Concat("1/(y*", Huge, "*", Huge, ")"), 1.0, 1e-300},
        {"(y*2)^(-5)", 1e200, 0.5},
        {"(y*2)^400", 1e200, 0.5},
        // A product that reaches zero before the division.
        {"y^(-3)", 1e-200, 0.5},
        {"y^(-400)", 0.0, 1.0},
        // Conversions to a 32-bit integer out of range.
        {"1^(y*3000000000)", 1.0, 0.1},
        {"fa(y*3000000000)", 1.0, 0.0},
        {"fa(y*200)", 1.0, 0.01},
        // The first factorial beyond the double range, and the last within.
        {"fa(y)", 171.0, 170.0},
        // The domain tests.
        {"ln(y)", 0.0, 1.0},
        {"ln(y)", 0.0000000000000009, 0.000000000000001},
        {"sqrt(y)", -1.0, 0.0},
        {"1/y", 0.0, 0.000000000000001},
        {"x/(y-1)", 1.0, 2.0},
        {"arcsin(y)", 1.5, 1.0},
        {"arccos(y)", -1.5, -1.0},
        {"tan(y)", nearestHalfPi, 1.0},
        {"fa(y)", 0.5, 5.0},
        {"fa(y)", -1.0, 0.0},
        {"y^0.5", -1.0, 4.0},
        {"y^(1/3)", 0.0, 8.0},
        {"2^(1/y)", 0.0, 2.0},
        {"y^y", -0.5, 0.5},
        // The divisor as the block program holds it: the last value, an
        // earlier one, a value of Y alone, a uniform one beside a lane value.
        {"1/(x*y-1)", 1.0, 2.0},
        {"(x+y)/(x*y-1)", 1.0, 2.0},
        {"(x*y)/(y-1)", 1.0, 2.0},
        {"(y-1)/(x*y-2)", 2.0, 3.0},
        {"(x*y-1)^(-2)", 1.0, 2.0},
        {"(x*y-1)^(-3)*2", 1.0, 2.0},
        {"exp(1000*y)*x/(x*y)", 1.0, 0.1},
        {"-(exp(1000*y)*x)+x", 1.0, 0.1},
    };
    for (const THiddenFault& row : cases) {
        const TCompiledFormula compiled = Compile(row.formula);
        TBatchEvaluator batch(compiled, GetParam());
        TFormulaVariables vars;
        vars.X = 1.0;
        // The faulting value at the first, a middle and the last of 13 lanes.
        for (const std::size_t at : {std::size_t{0}, std::size_t{6}, std::size_t{12}}) {
            std::vector<double> ys(13, row.fine);
            ys[at] = row.faulting;
            bool allLanesFine = true;
            EXPECT_FALSE(CheckRow(batch, compiled, vars, ys, allLanesFine, row.formula))
                << row.formula << " at y = " << row.faulting;
            EXPECT_FALSE(allLanesFine) << row.formula << ": the case should fault";
        }
        const std::vector<double> fine(13, row.fine);
        bool allLanesFine = false;
        EXPECT_TRUE(CheckRow(batch, compiled, vars, fine, allLanesFine, row.formula))
            << row.formula << " at y = " << row.fine;
    }
}

TEST_P(BatchEvaluatorTest, EveryOperationInEveryFormMatches) {
    // Lane and uniform operands in all combinations, each function on its
    // domain, constants alone, and the layer and row values together.
    const char* const formulas[] = {
        "y+y*y-y/(y+3)",
        "x+y",
        "y-x",
        "x*y/z",
        "z/y",
        "2-y",
        "y^2",
        "y^3",
        "y^4",
        "y^(-1)",
        "y^(-4)",
        "y^0",
        "y^7",
        "y^y",
        "2^y",
        "y^0.5",
        "y^x",
        "x^3+z^2",
        "-y",
        "sin(y)",
        "cos(y)",
        "exp(y)",
        "ln(y)",
        "arctan(y)",
        "tan(y)",
        "sqr(y)",
        "sqrt(y)",
        "abs(-y)",
        "arcsin(y/3)",
        "arccos(y/3)",
        "fa(abs(k)+r)*y",
        "fa(r+2)",
        "2+3*pi",
        "pi^2-1/3+fa(4)",
        // Constant parts beside lane values.
        "fa(3)+y",
        "2*3+y",
        "-(1)+y",
        "y*(2^10-ln(2))",
        "x*z+k-n+r*s/t+1",
        "ln(z)*sqrt(x)+exp(y)",
        test::DefaultFormula,
        // Each instruction of the block program: the last value with a
        // uniform one, with an earlier value, with a value of Y alone, and
        // a uniform value with one of Y alone, both ways round.
        "x*y+z",
        "x*y-z",
        "z-x*y",
        "x*y*z",
        "x*y/z",
        "z/(x*y)",
        "x*y+(z*y)",
        "x*y-(z*y)",
        "x*y*(z*y)",
        "x*y/(z*y)",
        "x*y+y^3",
        "x*y-y^3",
        "y^3-x*y",
        "x*y*y^2",
        "x*y/y^2",
        "y^2/(x*y)",
        "x+y^2",
        "x-y^2",
        "y^2-x",
        "x*y^2",
        "y^2*x",
        "y^2+x",
        "-(x*y)",
        "(x*y)^1",
        "(x*y)^2",
        "(x*y)^3",
        "(x*y)^4",
        "(x*y)^(-1)",
        "(x*y)^(-2)",
        "(x*y)^(-3)",
        "(x*y)^(-4)",
        "(x*y)^0",
        "(x*y)^5",
        // Any other step, its operands from each place.
        "sin(x*y)",
        "(x*y)^(x*y)",
        "y^x",
        "x^(y*x)",
        "(x+y)^(y-1)",
        "2^(x*y)+ln(y)",
        "abs(x-y)*sqrt(x*y)",
        "x*y/(y/x)",
        // A deep stack of earlier values, and values of Y alone shared.
        "x*y+(x*y-(x*y*(x*y+(x*y-(x*y*(x*y+(z*y)))))))",
        "sin(y)^2*x+sin(y)^2/z-y^2*(y^2+x)",
        "y*2+y*2*x+(y*2)*z",
    };
    std::vector<double> ys;
    for (double y = 0.05; y < 2.9; y += 0.07) {
        ys.push_back(y);
    }
    TFormulaVariables vars;
    vars.X = 1.25;
    vars.Z = 0.75;
    vars.K = -3.0;
    vars.N = 0.5;
    vars.R = 2.0;
    vars.S = 1.5;
    vars.T = 4.0;
    for (const char* formula : formulas) {
        const TCompiledFormula compiled = Compile(formula);
        TBatchEvaluator batch(compiled, GetParam());
        ASSERT_TRUE(batch.Usable()) << formula;
        bool allLanesFine = false;
        EXPECT_TRUE(CheckRow(batch, compiled, vars, ys, allLanesFine, formula)) << formula;
        EXPECT_TRUE(allLanesFine) << formula;
    }
}

TEST_P(BatchEvaluatorTest, EveryRowWidthPadsWithTheLastLane) {
    // Lanes past the row's end repeat its last position: padding with
    // anything else would make "1/y" or "ln(y)" suspect, or miss a fault at
    // the last lane. The powers that loop per lane compute the real lanes
    // only and copy the last one into the padding, which later steps read.
    const TFormulaVariables vars;
    for (const char* formula : {"1/y+ln(y)", "y^5+1/y", "y^(-7)*2", "y^y*ln(y)", "y^0.5-y"}) {
        const TCompiledFormula compiled = Compile(formula);
        TBatchEvaluator batch(compiled, GetParam());
        // Every count up to the picture's rows (each remainder of the wide
        // and the narrow blocks), then long rows about powers of two.
        std::vector<int> counts;
        for (int count = 1; count <= MaxNodesPerAxis; ++count) {
            counts.push_back(count);
        }
        for (const int count :
             {255, 256, 257, 1000, TBatchEvaluator::MaxLanes - 1, TBatchEvaluator::MaxLanes}) {
            counts.push_back(count);
        }
        for (const int count : counts) {
            std::vector<double> ys;
            for (int j = 1; j <= count; ++j) {
                ys.push_back((j % 64 + 1) * 0.25);
            }
            bool allLanesFine = false;
            EXPECT_TRUE(CheckRow(batch, compiled, vars, ys, allLanesFine, formula)) << count;
            ys.back() = 0.0;
            EXPECT_FALSE(CheckRow(batch, compiled, vars, ys, allLanesFine, formula)) << count;
        }
    }
    const TCompiledFormula compiled = Compile("1/y+ln(y)");
    TBatchEvaluator batch(compiled, GetParam());
    // No row at all, or more lanes than a row holds.
    std::array<double, TBatchEvaluator::MaxLanes + 1> ys{};
    ys.fill(1.0);
    std::array<double, TBatchEvaluator::MaxLanes + 1> out{};
    EXPECT_FALSE(batch.EvaluateRow(vars, std::span<const double>(ys.data(), 0), out.data()));
    EXPECT_FALSE(batch.EvaluateRow(vars, ys, out.data()));
}

TEST_P(BatchEvaluatorTest, ValuesOfYAloneFollowThePositions) {
    // y^3, sin(y)^2 and 1/(y-1) depend on the positions alone and are kept
    // from row to row; they must be renewed, suspicion included, as soon as
    // one position changes by a single bit (0 to -0 changes 1/y), the row
    // gets longer or shorter, or the same positions come back.
    const std::string formula = "x*y^3+sin(y)^2*z-1/(y-1)+1/(y+1/y)";
    const TCompiledFormula compiled = Compile(formula);
    TBatchEvaluator batch(compiled, GetParam());
    std::vector<double> grid;
    for (int j = 0; j < 150; ++j) {
        grid.push_back(-3.0 + 0.04 * j);
    }
    std::vector<double> withZero = grid;
    withZero[75] = 0.0;
    std::vector<double> withNegativeZero = grid;
    withNegativeZero[75] = -0.0;
    std::vector<double> atOne = grid;
    atOne[149] = 1.0;
    const std::vector<double> shorter(grid.begin(), grid.begin() + 97);
    struct TRow {
        const std::vector<double>* ys;
        double x;
    };
    const TRow rows[] = {{&grid, 0.5},     {&grid, -1.5},
                         {&atOne, 0.5},    {&atOne, 1.0},
                         {&grid, 2.0},     {&shorter, 2.0},
                         {&grid, 2.0},     {&withZero, 1.0},
                         {&withZero, 3.0}, {&withNegativeZero, 1.0},
                         {&grid, 0.25}};
    for (const TRow& row : rows) {
        TFormulaVariables vars;
        vars.X = row.x;
        vars.Z = 0.75;
        bool allLanesFine = false;
        const bool clean = CheckRow(batch, compiled, vars, *row.ys, allLanesFine, formula);
        EXPECT_EQ(clean, allLanesFine) << "x = " << row.x << ", " << row.ys->size() << " lanes";
    }
}

TEST_P(BatchEvaluatorTest, OneFailingLaneAnywhereInALongRow) {
    // Rows end with a block that overlaps the one before; a fault in any
    // block, the overlapping part included, makes the row suspect.
    const std::string formula = "x/(x*y-1)+y^2";
    const TCompiledFormula compiled = Compile(formula);
    TBatchEvaluator batch(compiled, GetParam());
    TFormulaVariables vars;
    vars.X = 1.0;
    for (const int count : {9, 40, 100, 201, 501, TBatchEvaluator::MaxLanes}) {
        for (const int at : {0, count / 2, count - 40, count - 9, count - 1}) {
            if (at < 0) {
                continue;
            }
            std::vector<double> ys(static_cast<std::size_t>(count), 3.0);
            ys[static_cast<std::size_t>(at)] = 1.0;
            bool allLanesFine = true;
            EXPECT_FALSE(CheckRow(batch, compiled, vars, ys, allLanesFine, formula))
                << count << " lanes, fault at " << at;
        }
    }
    // A uniform divisor beside lane values fails for the whole row.
    const TCompiledFormula byX = Compile("(x*y)/(x-1)+y");
    TBatchEvaluator batchByX(byX, GetParam());
    const std::vector<double> ys(100, 0.5);
    for (const double x : {1.0, 2.0}) {
        vars.X = x;
        bool allLanesFine = false;
        EXPECT_EQ(CheckRow(batchByX, byX, vars, ys, allLanesFine, "(x*y)/(x-1)+y"), x != 1.0);
    }
}

TEST_P(BatchEvaluatorTest, LayerValuesFollowZAndKThroughT) {
    // ln(z) and sqrt(k) belong to the layer and are reused while Z and K stay;
    // they must be renewed, suspicion included, as soon as either changes.
    const std::string formula = "ln(z)*y+sqrt(k)+x";
    const TCompiledFormula compiled = Compile(formula);
    TBatchEvaluator batch(compiled, GetParam());
    const std::vector<double> ys = {0.5, 1.0, 1.5};
    struct TStep {
        double x, z, k;
        bool clean;
    };
    const TStep steps[] = {
        {0.0, 1.0, 0.0, true},  {1.0, 1.0, 0.0, true}, {1.0, 0.0, 0.0, false},
        {2.0, 0.0, 0.0, false}, {2.0, 2.0, 0.0, true}, {3.0, 2.0, -1.0, false},
        {3.0, 2.0, 4.0, true},  {4.0, 3.0, 4.0, true}, {4.0, -0.0, 4.0, false},
    };
    for (const TStep& step : steps) {
        TFormulaVariables vars;
        vars.X = step.x;
        vars.Z = step.z;
        vars.K = step.k;
        bool allLanesFine = false;
        EXPECT_EQ(CheckRow(batch, compiled, vars, ys, allLanesFine, formula), step.clean)
            << "x = " << step.x << ", z = " << step.z << ", k = " << step.k;
    }
}

TEST_P(BatchEvaluatorTest, FormsWithMissingOrSurplusOperandsAreLeftToTheScalarEvaluator) {
    // These compile, and EvaluateFormula reports them as malformed only when
    // it reaches them, after any fault before; the batch does not take them.
    for (const char* formula : {"x+", "-", "sin()", "()", "2x", "2pi", "(x)(y)", "ln(y)+"}) {
        TCompiledFormula compiled;
        ASSERT_EQ(CompileFormula(formula, compiled), TFormulaError::None) << formula;
        TBatchEvaluator batch(compiled, GetParam());
        EXPECT_FALSE(batch.Usable()) << formula;
        const std::array<double, 3> ys{1.0, 2.0, 3.0};
        std::array<double, 3> out{};
        EXPECT_FALSE(batch.EvaluateRow(TFormulaVariables{}, ys, out.data())) << formula;
    }
}

TEST_P(BatchEvaluatorTest, AStopRequestMakesASlowPowerSuspect) {
    // 1 - 2^-24 is a base whose powers never settle and whose products
    // cannot be taken in runs: each point would take 2 * 10^9 products one
    // by one. With a stop requested the loop leaves after its first stretch,
    // and the row is suspect, as a lane value and as a value of the row's
    // uniform steps; its replay node by node meets the request again and
    // leaves by TJobStopped.
    const double nearOne = 1.0 - 0x1p-24;
    const std::vector<double> ys(9, nearOne);
    for (const char* formula : {"y^2000000000", "x^2000000000+y"}) {
        const TCompiledFormula compiled = Compile(formula);
        TBatchEvaluator batch(compiled, GetParam());
        TFormulaVariables vars;
        vars.X = nearOne;
        RequestStop();
        std::array<double, 9> out{};
        EXPECT_FALSE(batch.EvaluateRow(vars, ys, out.data())) << formula;
        vars.Y = nearOne;
        TFormulaError error = TFormulaError::None;
        EXPECT_THROW((void)EvaluateFormula(compiled, vars, error), TJobStopped) << formula;
        ClearStopRequest();
    }
    // Without the request, a base that settles takes a few products.
    const TCompiledFormula compiled = Compile("y^2000000000");
    TBatchEvaluator batch(compiled, GetParam());
    bool allLanesFine = false;
    EXPECT_TRUE(CheckRow(batch, compiled, TFormulaVariables{}, std::vector<double>(9, 0.5),
                         allLanesFine, "y^2000000000"));
}

// A divisor the block program holds as its accumulator, with a row value as
// the dividend: a divisor that is not zero yet smaller than the language's
// epsilon is a division by zero for EvaluateFormula, and the quotient is
// finite, so only the divisor's own mark can make the row suspect.
TEST_P(BatchEvaluatorTest, ATinyDivisorUnderARowValueMakesTheRowSuspect) {
    const double justAboveOne = 1.0 + std::numeric_limits<double>::epsilon();
    const THiddenFault cases[] = {
        {"y/(x*y-1)", justAboveOne, 2.0},
        {"(y+1)/(x*y-1)", justAboveOne, 2.0},
        {"y/(1-x*y)", justAboveOne, 2.0},
    };
    for (const THiddenFault& row : cases) {
        const TCompiledFormula compiled = Compile(row.formula);
        TBatchEvaluator batch(compiled, GetParam());
        TFormulaVariables vars;
        vars.X = 1.0;
        for (const std::size_t at : {std::size_t{0}, std::size_t{6}, std::size_t{12}}) {
            std::vector<double> ys(13, row.fine);
            ys[at] = row.faulting;
            bool allLanesFine = true;
            EXPECT_FALSE(CheckRow(batch, compiled, vars, ys, allLanesFine, row.formula))
                << row.formula << " with the tiny divisor in lane " << at;
            EXPECT_FALSE(allLanesFine) << row.formula << ": the case should fault";
        }
    }
}

// Prepared for points, every lane takes its own X, Y and Z: a clean call
// holds EvaluateFormula's bits at each point, a suspect one has a failing
// point; points along rays through the lanes, repeated, scattered, and with
// values of X or Z alone (x^2, sin(z)) that a row would have kept.
TEST_P(BatchEvaluatorTest, PointsMatchTheScalarEvaluatorAtEveryLane) {
    test::TRandomFormula random(20261216);
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> zs;
    std::vector<double> out(TBatchEvaluator::MaxLanes);
    int calls = 0;
    int cleanCalls = 0;
    for (int formulas = 0; formulas < 600;) {
        TCompiledFormula compiled;
        const std::string formula = test::NextCompiled(random, 5, compiled);
        ++formulas;
        TBatchEvaluator batch(compiled, GetParam(), TBatchLanes::Points);
        ASSERT_TRUE(batch.Usable()) << formula;
        TFormulaVariables vars;
        if (random.Chance(0.3)) {
            vars.K = random.Uniform(-3.0, 3.0);
            vars.T = random.Uniform(0.0, 200.0);
        }
        for (int call = 0; call < 3; ++call) {
            const int count = random.Integer(1, call == 0 ? 40 : TBatchEvaluator::MaxLanes);
            xs.clear();
            ys.clear();
            zs.clear();
            const bool alongRays = random.Chance(0.5);
            for (int l = 0; l < count; ++l) {
                const double t = alongRays ? 0.01 * (l % 37) : 0.0;
                xs.push_back(random.Uniform(-2.0, 2.0) * (alongRays ? 0.1 : 1.0) + t);
                ys.push_back(random.Chance(0.05) ? 0.0 : random.Uniform(-2.0, 2.0));
                zs.push_back(random.Uniform(-2.0, 2.0) - t);
            }
            std::fill(out.begin(), out.end(), -12345.0);
            const bool clean = batch.EvaluatePoints(vars, xs, ys, zs, out.data());
            bool allFine = true;
            for (int l = 0; l < count; ++l) {
                const auto at = static_cast<std::size_t>(l);
                TFormulaVariables point = vars;
                point.X = xs[at];
                point.Y = ys[at];
                point.Z = zs[at];
                const TScalarOutcome scalar = EvaluateScalar(compiled, point);
                allFine = allFine && scalar.Fine();
                if (clean) {
                    EXPECT_EQ(Bits(out[at]), Bits(scalar.value))
                        << formula << " lane " << l << " at (" << point.X << ", " << point.Y << ", "
                        << point.Z << ")";
                }
            }
            if (!clean) {
                EXPECT_TRUE(
                    std::all_of(out.begin(), out.end(), [](double v) { return v == -12345.0; }))
                    << formula << ": a suspect call was written";
            }
            EXPECT_EQ(clean, allFine) << formula;
            ++calls;
            cleanCalls += clean ? 1 : 0;
        }
    }
    EXPECT_GT(cleanCalls, calls / 5) << cleanCalls << " clean calls of " << calls;
}

// Each evaluator answers only the calls it was prepared for, and spans of
// different lengths are refused.
TEST_P(BatchEvaluatorTest, RowsAndPointsAreAnsweredOnlyByTheirOwnPreparation) {
    const TCompiledFormula compiled = Compile("x*y+z");
    const double a[] = {1.0, 2.0};
    const double b[] = {3.0};
    double out[2] = {0.0, 0.0};
    TFormulaVariables vars;
    TBatchEvaluator rows(compiled, GetParam());
    TBatchEvaluator points(compiled, GetParam(), TBatchLanes::Points);
    EXPECT_FALSE(rows.EvaluatePoints(vars, a, a, a, out));
    EXPECT_FALSE(points.EvaluateRow(vars, a, out));
    EXPECT_FALSE(points.EvaluatePoints(vars, a, b, a, out));
    EXPECT_FALSE(points.EvaluatePoints(vars, a, a, b, out));
    ASSERT_TRUE(points.EvaluatePoints(vars, a, a, a, out));
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], 6.0);
}

INSTANTIATE_TEST_SUITE_P(VectorUnits, BatchEvaluatorTest,
                         ::testing::Values(TVectorUnit::Portable, TVectorUnit::Avx2,
                                           TVectorUnit::Avx512),
                         [](const ::testing::TestParamInfo<TVectorUnit>& unit) {
                             switch (unit.param) {
                             case TVectorUnit::Avx2:
                                 return std::string("Avx2");
                             case TVectorUnit::Avx512:
                                 return std::string("Avx512");
                             default:
                                 return std::string("Portable");
                             }
                         });

} // namespace
} // namespace zeroset
