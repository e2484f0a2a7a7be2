/*
 * Checks how a surface crossing is placed on a grid edge and how the resulting triangles are
 * collected. EdgePoint turns two grid vertices, each a position plus a field value, into one
 * point, and AddTriangle takes three such vertex pairs to append one triangle to a TTriangleList.
 * Expected points are compared exactly, so a change in rounding or in the order of the vertices
 * can fail a test even where the geometry looks the same.
 */
#include "surface/TriangleList.h"

#include "common/ArithmeticFault.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace zeroset {
namespace {

using test::FaultOf;

TEST(EdgePoint, InterpolatesWithSinglePrecisionFraction) {
    struct TRow {
        const char* name;
        TGridVertex A;
        TGridVertex B;
        TVector3 expected;
    };
    const TRow rows[] = {
        {"midpoint", {0, 0, 0, 0.5}, {1, 0, 0, -0.5}, {0.5, 0, 0}},
        // 1/3 in single precision is 0.3333333432674407958984375, so the point
        // lies about 1e-8 above 10/3.
        {"third", {3, 0, 0, 1}, {4, 0, 0, -2}, {3.3333333432674407958984375, 0, 0}},
        {"along z, towards a smaller index", {2, 5, 2, -1}, {2, 5, 1, 3}, {2, 5, 1.75}},
        // 0.8 rounded to single precision, then used as a double.
        {"along y", {7, 1, 4, -4}, {7, 2, 4, 1}, {7, 1.800000011920928955078125, 4}},
        {"zero at A", {1, 1, 1, 0}, {1, 2, 1, 2}, {1, 1, 1}},
        {"zero at B", {1, 1, 1, 2}, {1, 2, 1, 0}, {1, 2, 1}},
        {"within 1e-8 goes to A", {4, 0, 0, 5e-9}, {5, 0, 0, -4e-9}, {4, 0, 0}},
        {"within 1e-8, named the other way", {5, 0, 0, -4e-9}, {4, 0, 0, 5e-9}, {5, 0, 0}},
        {"just over 1e-8 is interpolated", {4, 0, 0, 6e-9}, {5, 0, 0, -6e-9}, {4.5, 0, 0}},
    };
    // The fraction runs from A to B as A's value over the difference of the values: for the z row,
    // -1 / (-1 - 3) = 0.25, giving 2 - 0.25 = 1.75. The 1e-8 limit applies to that difference, not
    // to each value: 5e-9 and -4e-9 differ by 9e-9 and yield the first vertex, while 6e-9 and
    // -6e-9 differ by 1.2e-8 and are interpolated.
    for (const TRow& row : rows) {
        EXPECT_EQ(EdgePoint(row.A, row.B), row.expected) << row.name;
    }
    // Guards against computing the fraction in double precision.
    EXPECT_NE(EdgePoint({3, 0, 0, 1}, {4, 0, 0, -2}).x, 10.0 / 3.0);
}

TEST(EdgePoint, DifferenceBeyondDoubleRangeIsOverflow) {
    EXPECT_EQ(FaultOf([] {
                  EdgePoint({0, 0, 0, -1e308}, {1, 0, 0, 1e308});
              }),
              TFaultKind::Overflow);
    EXPECT_EQ(FaultOf([] {
                  EdgePoint({0, 0, 0, 1.7e308}, {1, 0, 0, -0.5e308});
              }),
              TFaultKind::Overflow);
    // Here the difference stays near 1.7e308, within double range, so large values alone raise
    // nothing.
    EXPECT_EQ(FaultOf([] { EdgePoint({0, 0, 0, 1.7e308}, {1, 0, 0, -1}); }), std::nullopt);
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity minus -1 is still infinity without overflow; the invalid operation comes from
    // dividing infinity by infinity.
    EXPECT_EQ(FaultOf([&] {
                  EdgePoint({0, 0, 0, inf}, {1, 0, 0, -1});
              }),
              TFaultKind::InvalidOperation);
}

TEST(TriangleList, AddTriangleTakesThePairsInOrder) {
    TTriangleList list;
    EXPECT_EQ(list.Count(), 0);
    ASSERT_TRUE(AddTriangle(list, {0, 0, 0, 1}, {1, 0, 0, -1}, {0, 0, 0, 1}, {0, 1, 0, -3},
                            {0, 0, 0, 1}, {0, 0, 1, -0.25}));
    // Two corners fall on the same vertex, and the degenerate triangle must still be stored.
    ASSERT_TRUE(AddTriangle(list, {2, 2, 2, 0}, {3, 2, 2, 1}, {2, 3, 2, 1}, {2, 2, 2, 0},
                            {2, 2, 3, 1}, {2, 2, 2, -1}));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], (TTriangle{{0.5, 0, 0}, {0, 0.25, 0}, {0, 0, 0.800000011920928955078125}}));
    EXPECT_EQ(list[1], (TTriangle{{2, 2, 2}, {2, 2, 2}, {2, 2, 2.5}}));
}

TEST(TriangleList, HoldsFiftyThousandAndNeverMore) {
    TTriangleList list;
    const TGridVertex A{0, 0, 0, 1};
    const TGridVertex B{1, 0, 0, -1};
    for (int n = 0; n < TTriangleList::Capacity; ++n) {
        ASSERT_TRUE(AddTriangle(list, A, B, A, B, A, B)) << "triangle " << n + 1;
    }
    EXPECT_TRUE(list.Full());
    // A full list evaluates nothing: even an overflowing edge adds no fault.
    const TGridVertex huge{0, 0, 0, 1e308};
    const TGridVertex hugeNegative{1, 0, 0, -1e308};
    // Were the edge evaluated before the capacity check, the fault would escape here instead of
    // false being returned.
    EXPECT_FALSE(AddTriangle(list, huge, hugeNegative, A, B, A, B));
    EXPECT_EQ(list.Count(), TTriangleList::Capacity);
    EXPECT_EQ(list[TTriangleList::Capacity - 1],
              (TTriangle{{0.5, 0, 0}, {0.5, 0, 0}, {0.5, 0, 0}}));

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_TRUE(AddTriangle(list, A, B, A, B, A, B));
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
} // namespace zeroset
