/*
 * Checks how the grid step follows from the box and the number of nodal points, and which inputs
 * are refused. Two kinds of failure are kept apart: arithmetic faults, whose kind FaultOf hands
 * back for comparison, and refusals, which CheckSamplingLimits returns as a TSurfaceError. The
 * ordinary cases run through tables whose row names identify a mismatch, and the last test fixes
 * the text of each refusal.
 */
#include "surface/GridStep.h"

#include "common/ArithmeticFault.h"
#include "tests/support/TestSupport.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace zeroset {
namespace {

using test::Box;
using test::DefaultBox;
using test::FaultOf;

TEST(GridStep, LongestSideOverNodalPointsLessOne) {
    struct TRow {
        const char* name;
        SurfaceParams params;
        double expected;
    };
    // Sides are signed, upper bound less lower: in the reversed row x counts as -2, so y wins with
    // 0.5 / (2 - 1) = 0.5, where absolute lengths would give 2.
    const TRow rows[] = {
        // The reference jobs' steps as written by an independent computation.
        {"defaults", DefaultBox(30), std::strtod("0.06896551724137931", nullptr)},
        {"sphere11", DefaultBox(11), 0.2},
        {"y longest", Box(-1, 1, 0, 3, 0, 1, 4), 1.0},
        {"z longest", Box(0, 1, 0, 1, -2, 2, 5), 1.0},
        {"x reversed, y longest", Box(1, -1, 0, 0.5, 0, 0.25, 2), 0.5},
        {"two nodal points", DefaultBox(2), 2.0},
    };
    for (const TRow& row : rows) {
        // Compared exactly, with no tolerance, so even a change in rounding shows up.
        EXPECT_EQ(GridStep(row.params), row.expected) << row.name;
    }
}

TEST(GridStep, OneNodalPointIsADivisionFault) {
    // Any nonzero R divided by zero; 0 / 0 when the box has no extent at all.
    EXPECT_EQ(FaultOf([] { GridStep(DefaultBox(1)); }), TFaultKind::DivisionByZero);
    // All sides are -2, so a negative longest side over zero is still a division by zero.
    EXPECT_EQ(FaultOf([] { GridStep(Box(1, -1, 1, -1, 1, -1, 1)); }), TFaultKind::DivisionByZero);
    EXPECT_EQ(FaultOf([] { GridStep(Box(0, 0, 2, 2, -3, -3, 1)); }), TFaultKind::InvalidOperation);
}

TEST(GridStep, RangeBeyondDoubleRangeIsOverflow) {
    // 1e308 - (-1e308) is 2e308, above the largest double of about 1.8e308, so the subtraction
    // itself overflows before any division.
    EXPECT_EQ(FaultOf([] { GridStep(Box(-1, 1, -1e308, 1e308, -1, 1, 30)); }),
              TFaultKind::Overflow);
    // The limits check takes the same differences, so it faults here instead of returning a
    // refusal.
    EXPECT_EQ(FaultOf([] { CheckSamplingLimits(Box(-1, 1, -1, 1, -1e308, 1e308, 30)); }),
              TFaultKind::Overflow);
}

TEST(SamplingLimits, RefusesWhatTheGridCannotSample) {
    struct TRow {
        const char* name;
        SurfaceParams params;
        TSurfaceError expected;
    };
    // The box is refused only when no side is positive: a z side of 1e-300 is enough, though x is
    // -2 and y is 0.
    const TRow rows[] = {
        {"defaults", DefaultBox(30), TSurfaceError::None},
        {"two nodal points", DefaultBox(2), TSurfaceError::None},
        {"101 nodal points", DefaultBox(101), TSurfaceError::None},
        {"102 nodal points", DefaultBox(102), TSurfaceError::NodalPointsOutOfRange},
        {"largest int", DefaultBox(INT_MAX), TSurfaceError::NodalPointsOutOfRange},
        {"zero nodal points", DefaultBox(0), TSurfaceError::NodalPointsOutOfRange},
        {"negative nodal points", DefaultBox(-5), TSurfaceError::NodalPointsOutOfRange},
        {"smallest int", DefaultBox(INT_MIN), TSurfaceError::NodalPointsOutOfRange},
        {"nodal points checked first", Box(0, 0, 0, 0, 0, 0, 0),
         TSurfaceError::NodalPointsOutOfRange},
        // One nodal point goes on to GridStep's division fault, whatever the box.
        {"one nodal point", DefaultBox(1), TSurfaceError::None},
        {"one nodal point, empty box", Box(0, 0, 0, 0, 0, 0, 1), TSurfaceError::None},
        {"flat box", Box(0, 0, 1, 1, 2, 2, 30), TSurfaceError::EmptyDefinitionSet},
        {"reversed box", Box(1, -1, 1, -1, 1, -1, 30), TSurfaceError::EmptyDefinitionSet},
        {"only z positive", Box(1, -1, 1, 1, 0, 1e-300, 30), TSurfaceError::None},
        {"only y positive", Box(1, -1, 0, 2, 1, -1, 30), TSurfaceError::None},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(CheckSamplingLimits(row.params), row.expected) << row.name;
    }
}

// The limits are spelled out in these texts, so a changed bound, such as the 101 accepted above,
// needs its text changed too.
TEST(SamplingLimits, RefusalTexts) {
    EXPECT_EQ(SurfaceErrorText(TSurfaceError::None), "");
    EXPECT_EQ(SurfaceErrorText(TSurfaceError::NodalPointsOutOfRange),
              "No of Nodal Points must be between 2 and 101.");
    EXPECT_EQ(SurfaceErrorText(TSurfaceError::EmptyDefinitionSet),
              "Definition Set is empty: no upper bound lies above its lower bound.");
    EXPECT_EQ(SurfaceErrorText(TSurfaceError::TooManyTriangles),
              "The surface needs more than 50,000 triangles; use fewer nodal points.");
}

} // namespace
} // namespace zeroset
