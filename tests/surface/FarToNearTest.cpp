// The far-to-near extraction: the order along one axis as a table of cases,
// and whole lists against a brute-force statement of the rule (every cell of
// the grid sorted by its distances from the eye, then triangulated one by
// one), bit for bit, on grids whose sides differ.
#include "common/ArithmeticFault.h"
#include "surface/CaseTable.h"
#include "surface/ExtractSurface.h"
#include "tests/support/BruteForceOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace zeroset {
namespace {

std::vector<int> Cells(const TAxisOrder& order) {
    return {order.Cells.begin(), order.Cells.begin() + order.Count};
}

TEST(FarToNearCellsTest, OrdersOneAxisByDecreasingDistanceLowerIndexFirst) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        double e;
        int cells;
        std::vector<int> expected;
    };
    const std::vector<TCase> cases{
        {10.0, 4, {0, 1, 2, 3}},   // beyond the high end: ascending
        {4.0, 4, {0, 1, 2, 3}},    // on the high face
        {-3.0, 4, {3, 2, 1, 0}},   // beyond the low end: descending
        {0.0, 4, {3, 2, 1, 0}},    // on the low face
        {1.5, 4, {3, 0, 2, 1}},    // at the centre of cell 1
        {2.0, 4, {0, 3, 1, 2}},    // on a node: equal distances, lower first
        {2.0, 5, {4, 0, 3, 1, 2}}, // 0.5 nearer the low end
        {2.5, 5, {0, 4, 1, 3, 2}}, // the centre: ties all the way in
        {nan, 3, {0, 1, 2}},       // no distance compares: ascending
        {1e300, 3, {0, 1, 2}},     // all distances equal
        {-1e300, 3, {0, 1, 2}},    // all distances equal
        {0.25, 1, {0}},            // one cell
        {0.25, 0, {}},             // none
        {0.25, -5, {}},            // none
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Cells(FarToNearCells(c.e, c.cells)), c.expected)
            << "e = " << c.e << ", cells = " << c.cells;
    }
    // The longest axis: every cell once.
    std::vector<int> all = Cells(FarToNearCells(37.3, MaxNodesPerAxis - 1));
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all.front(), 99);
    EXPECT_EQ(all.back(), 37); // its centre 37.5 lies nearest
    std::sort(all.begin(), all.end());
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(all[static_cast<std::size_t>(i)], i);
    }
}

class FarToNearTest : public ::testing::Test {
protected:
    // A lumpy surface with many cells of every kind: a sphere with ripples,
    // sides nx, ny, nz.
    void FillRipples(int nx, int ny, int nz, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        grid.Nx = nx;
        grid.Ny = ny;
        grid.Nz = nz;
        for (int k = 0; k < nz; ++k) {
            for (int j = 0; j < ny; ++j) {
                for (int i = 0; i < nx; ++i) {
                    const double x = (i - nx / 2.0) / 6.0;
                    const double y = (j - ny / 2.0) / 6.0;
                    const double z = (k - nz / 2.0) / 6.0;
                    grid.G(i, j, k) = x * x + y * y + z * z - 1.0 + 0.4 * std::sin(3 * x + 2 * y) +
                                      jitter(random);
                }
            }
        }
    }

    // Runs both and reports the first difference; empty when they agree.
    std::string Compare(TVector3 eye) {
        const TSurfaceError expected = test::BruteForceFarToNear(grid, reference, eye);
        const TSurfaceError actual = ExtractSurfaceFarToNear(grid, list, eye, scratch);
        if (actual != expected) {
            return "another result";
        }
        if (list.Count() != reference.Count()) {
            return std::to_string(list.Count()) + " triangles, expected " +
                   std::to_string(reference.Count());
        }
        for (int n = 0; n < list.Count(); ++n) {
            if (!(list[n] == reference[n])) {
                return "triangle " + std::to_string(n) + " differs";
            }
        }
        return {};
    }

    TSampleGrid grid;
    TTriangleList list;
    TExtractScratch scratch;
    TTriangleList reference;
};

TEST_F(FarToNearTest, MatchesTheRuleFromEveryKindOfEyePosition) {
    FillRipples(17, 23, 13, 1);
    // Per axis: below the box, inside it (on a node, in a cell), above it.
    const std::array<double, 4> xs{-40.0, 6.0, 9.5, 55.0};
    const std::array<double, 4> ys{-7.0, 11.0, 3.25, 30.0};
    const std::array<double, 4> zs{-2.0, 12.0, 6.5, 19.0};
    for (const double x : xs) {
        for (const double y : ys) {
            for (const double z : zs) {
                EXPECT_EQ(Compare({x, y, z}), "") << "eye " << x << ", " << y << ", " << z;
            }
        }
    }
    EXPECT_GT(list.Count(), 500);
}

TEST_F(FarToNearTest, EyeBeyondTheHighEndsGivesTheClassicList) {
    FillRipples(21, 15, 18, 2);
    ASSERT_EQ(ExtractSurfaceFarToNear(grid, list, {20.0, 14.0, 17.0}, scratch),
              TSurfaceError::None);
    ASSERT_EQ(ExtractSurface(grid, reference, scratch), TSurfaceError::None);
    ASSERT_EQ(list.Count(), reference.Count());
    for (int n = 0; n < list.Count(); ++n) {
        ASSERT_EQ(list[n], reference[n]) << n;
    }
}

TEST_F(FarToNearTest, AFullListIsRefusedWithTheTrianglesTheRuleComesToFirst) {
    // Random signs: about two triangles a cell, far more than the list holds.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    grid.Nx = 41;
    grid.Ny = 37;
    grid.Nz = 39;
    for (int k = 0; k < grid.Nz; ++k) {
        for (int j = 0; j < grid.Ny; ++j) {
            for (int i = 0; i < grid.Nx; ++i) {
                grid.G(i, j, k) = value(random);
            }
        }
    }
    EXPECT_EQ(Compare({-5.0, 20.5, 18.0}), "");
    EXPECT_EQ(list.Count(), TTriangleList::Capacity);
    EXPECT_EQ(ExtractSurfaceFarToNear(grid, list, {-5.0, 20.5, 18.0}, scratch),
              TSurfaceError::TooManyTriangles);
}

TEST_F(FarToNearTest, GridsWithoutCellsGiveNothing) {
    FillRipples(1, 5, 5, 4);
    ASSERT_EQ(ExtractSurfaceFarToNear(grid, list, {0.0, 0.0, 0.0}, scratch), TSurfaceError::None);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(FarToNearTest, AFaultOfAnEdgePointPropagates) {
    FillRipples(5, 5, 5, 5);
    grid.G(2, 2, 2) = std::numeric_limits<double>::infinity();
    grid.G(2, 2, 3) = -1.0;
    EXPECT_THROW(ExtractSurfaceFarToNear(grid, list, {2.0, -3.0, 1.0}, scratch), TArithmeticFault);
}

} // namespace
} // namespace zeroset
