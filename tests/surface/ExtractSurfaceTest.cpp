#include "surface/ExtractSurface.h"

#include "common/ArithmeticFault.h"
#include "surface/CaseTable.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace zeroset {
namespace {

using test::FaultOf;

class ExtractSurfaceTest : public ::testing::Test {
protected:
    // Sets the counts and every sample inside them to f(i, j, k).
    template <typename F>
    void Fill(int nx, int ny, int nz, F f) {
        grid.Nx = nx;
        grid.Ny = ny;
        grid.Nz = nz;
        for (int k = 0; k < nz; ++k) {
            for (int i = 0; i < nx; ++i) {
                for (int j = 0; j < ny; ++j) {
                    grid.G(i, j, k) = f(i, j, k);
                }
            }
        }
    }

    // One cell whose corner c has the value values[c].
    void FillCell(const std::array<double, 8>& values) {
        Fill(2, 2, 2, [&](int i, int j, int k) {
            for (std::size_t c = 0; c < 8; ++c) {
                const TCornerOffset& o = CornerOffsets[c];
                if (o.di == i && o.dj == j && o.dk == k) {
                    return values[c];
                }
            }
            return 0.0;
        });
    }

    std::vector<TTriangle> Triangles() const { return {list.begin(), list.end()}; }

    TSampleGrid grid;
    TTriangleList list;
    TExtractScratch scratch;
};

TEST_F(ExtractSurfaceTest, CaseIndexCountsOnlyStrictlyPositiveCorners) {
    std::array<TGridVertex, 8> corners{};
    EXPECT_EQ(CaseIndex(corners), 0);
    corners[0].value = 1e-300;
    corners[3].value = -0.0;
    corners[6].value = 2;
    corners[7].value = 0;
    EXPECT_EQ(CaseIndex(corners), 1 + 64);
    for (TGridVertex& corner : corners) {
        corner.value = 3;
    }
    EXPECT_EQ(CaseIndex(corners), 255);
}

TEST_F(ExtractSurfaceTest, SingleCellCornerAndItsComplement) {
    // Corner 0 alone positive (case 1), then every corner but 0 (case 254):
    // the same triangle on 0-1, 0-3, 0-4 at the same points.
    const std::array<double, 8> values{1, -1, -5, -3, -0.25, -5, -5, -5};
    const std::vector<TTriangle> expected{
        {{0.5, 0, 0}, {0, 0.25, 0}, {0, 0, 0.800000011920928955078125}}};
    FillCell(values);
    EXPECT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);
    EXPECT_EQ(Triangles(), expected);

    std::array<double, 8> negated{};
    for (std::size_t c = 0; c < 8; ++c) {
        negated[c] = -values[c];
    }
    FillCell(negated);
    EXPECT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);
    EXPECT_EQ(Triangles(), expected);
}

TEST_F(ExtractSurfaceTest, UniformCellsAddNothing) {
    for (double value : {2.0, 0.0, -2.0}) {
        FillCell({value, value, value, value, value, value, value, value});
        EXPECT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);
        EXPECT_EQ(list.Count(), 0) << value;
    }
}

TEST_F(ExtractSurfaceTest, PlaneAcrossXGivesCase102InTableOrder) {
    // Sides 4, 3, 2: the plane x = 1.25 crosses the cells (1, j, 0), j = 0, 1.
    for (const double sign : {1.0, -1.0}) {
        Fill(4, 3, 2, [&](int i, int, int) { return sign * (i - 1.25); });
        EXPECT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);
        std::vector<TTriangle> expected;
        for (double j = 0; j < 2; ++j) {
            // 6-7, 2-3, 4-5, then 0-1, 2-3, 4-5.
            expected.push_back({{1.25, j + 1, 1}, {1.25, j + 1, 0}, {1.25, j, 1}});
            expected.push_back({{1.25, j, 0}, {1.25, j + 1, 0}, {1.25, j, 1}});
        }
        EXPECT_EQ(Triangles(), expected) << (sign > 0 ? "x - c" : "c - x");
    }
}

TEST_F(ExtractSurfaceTest, ZeroPlaneOfSamplesIsDrawnOnce) {
    // Layers -1, 0, +1: the cell below sees no positive corner, the one above
    // is case 240 and puts its two triangles into its lower face.
    Fill(2, 2, 3, [](int, int, int k) { return static_cast<double>(k - 1); });
    EXPECT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);
    const std::vector<TTriangle> expected{
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}},
        {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}},
    };
    EXPECT_EQ(Triangles(), expected);
}

TEST_F(ExtractSurfaceTest, CellsInOrderKThenJThenIOnUnequalSides) {
    // A sphere off the grid's centre on a 6 x 4 x 3 grid: no sample is 0, so
    // every vertex lies strictly inside its edge and the centroid of a
    // triangle strictly inside its cell.
    const int nx = 6, ny = 4, nz = 3;
    const auto f = [](int i, int j, int k) {
        const double x = i - 2.3, y = j - 1.6, z = k - 0.9;
        return x * x + y * y + z * z - 3.1;
    };
    Fill(nx, ny, nz, f);
    ASSERT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);

    // The cells that must add triangles, in visiting order, each as often as
    // its table entry has triangles.
    std::vector<std::tuple<int, int, int>> expectedCells;
    for (int k = 0; k < nz - 1; ++k) {
        for (int j = 0; j < ny - 1; ++j) {
            for (int i = 0; i < nx - 1; ++i) {
                unsigned index = 0;
                for (unsigned c = 0; c < 8; ++c) {
                    const TCornerOffset& o = CornerOffsets[c];
                    if (f(i + o.di, j + o.dj, k + o.dk) > 0) {
                        index |= 1u << c;
                    }
                }
                for (int t = 0; t < CaseTable[index].count; ++t) {
                    expectedCells.emplace_back(k, j, i);
                }
            }
        }
    }
    std::vector<std::tuple<int, int, int>> cells;
    for (const TTriangle& t : list) {
        const auto cell = [&](double a, double b, double c) {
            return static_cast<int>(std::floor((a + b + c) / 3));
        };
        cells.emplace_back(cell(t.P1.z, t.P2.z, t.P3.z), cell(t.P1.y, t.P2.y, t.P3.y),
                           cell(t.P1.x, t.P2.x, t.P3.x));
    }
    EXPECT_GT(cells.size(), 20u);
    EXPECT_EQ(cells, expectedCells);
}

TEST_F(ExtractSurfaceTest, ARowOfTheLongestCellsKeepsToItsOwnCells) {
    // 100 cells along y: the classification's last word of a row holds 4 of
    // them and 4 bytes past the row, made from the next x row's signs. Here
    // those would be cells with triangles; counted in, they land beyond the
    // rows of found cells and spoil the first cell of row 0.
    Fill(3, MaxNodesPerAxis, 2, [](int i, int, int) { return i - 0.5; });
    ASSERT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);
    TTriangleList reference;
    ASSERT_EQ(ExtractSurfaceReference(grid, reference), TSurfaceError::None);
    ASSERT_EQ(list.Count(), 200);
    ASSERT_EQ(reference.Count(), 200);
    for (int n = 0; n < list.Count(); ++n) {
        const TVector3 p = reference[n].P1;
        ASSERT_EQ(list[n], reference[n])
            << "triangle " << n << ", first point " << p.x << " " << p.y << " " << p.z;
    }
}

TEST(ExtractSurfaceThreads, TwoExtractionsAtOnceEachMakeTheirOwnList) {
    // Two surfaces of different shapes, each extracted over and over on its
    // own thread with its own scratch: an extraction that kept any of its
    // working state outside its arguments would mix the two.
    struct TRun {
        std::unique_ptr<TSampleGrid> grid = std::make_unique<TSampleGrid>();
        TTriangleList list;
        TTriangleList reference;
        TExtractScratch scratch;
        bool same = true;
    };
    std::array<TRun, 2> runs;
    const auto fill = [](TSampleGrid& grid, int n, auto f) {
        grid.Nx = n;
        grid.Ny = n;
        grid.Nz = n;
        for (int k = 0; k < n; ++k) {
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    grid.G(i, j, k) = f(i, j, k);
                }
            }
        }
    };
    fill(*runs[0].grid, 41, [](int i, int j, int k) {
        return (i - 20.3) * (i - 20.3) + (j - 19.6) * (j - 19.6) + (k - 20.1) * (k - 20.1) - 300.0;
    });
    fill(*runs[1].grid, 37,
         [](int i, int j, int k) { return std::sin(0.7 * i + 0.3 * k) - 0.1 * j + 1.5; });
    for (TRun& run : runs) {
        ASSERT_EQ(ExtractSurfaceReference(*run.grid, run.reference), TSurfaceError::None);
        ASSERT_GT(run.reference.Count(), 1000);
    }
    const auto work = [](TRun& run) {
        for (int round = 0; round < 40 && run.same; ++round) {
            run.same = ExtractSurface(*run.grid, run.list, run.scratch) == TSurfaceError::None &&
                       std::equal(run.list.begin(), run.list.end(), run.reference.begin(),
                                  run.reference.end());
        }
    };
    std::thread other(work, std::ref(runs[1]));
    work(runs[0]);
    other.join();
    EXPECT_TRUE(runs[0].same);
    EXPECT_TRUE(runs[1].same);
}

TEST_F(ExtractSurfaceTest, FewerThanTwoSamplesOnAnAxisGiveNoCells) {
    Fill(2, 2, 2, [](int i, int, int) { return i - 0.5; });
    ASSERT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);
    ASSERT_EQ(list.Count(), 2);
    for (const auto& [nx, ny, nz] : {std::tuple{1, 2, 2}, {2, 1, 2}, {2, 2, 1}, {0, 0, 0}}) {
        grid.Nx = nx;
        grid.Ny = ny;
        grid.Nz = nz;
        EXPECT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);
        EXPECT_EQ(list.Count(), 0) << nx << " " << ny << " " << nz;
    }
}

TEST_F(ExtractSurfaceTest, StopsWhenTheListWouldOverflow) {
    // A checkerboard makes every cell case 90 or 165, four triangles each:
    // 25 x 25 x 20 cells fill the list exactly, one more layer does not fit.
    const auto checkerboard = [](int i, int j, int k) { return (i + j + k) % 2 ? 1.0 : -1.0; };
    Fill(26, 26, 21, checkerboard);
    EXPECT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::None);
    EXPECT_EQ(list.Count(), TTriangleList::Capacity);

    Fill(26, 26, 22, checkerboard);
    EXPECT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::TooManyTriangles);
    EXPECT_EQ(list.Count(), TTriangleList::Capacity);

    Fill(101, 101, 101, checkerboard);
    EXPECT_EQ(ExtractSurface(grid, list, scratch), TSurfaceError::TooManyTriangles);
    EXPECT_EQ(list.Count(), TTriangleList::Capacity);
}

TEST_F(ExtractSurfaceTest, HugeOppositeSamplesAreAnOverflow) {
    // What 1e308 * x gives with two nodal points over the default box.
    Fill(2, 2, 2, [](int i, int, int) { return i == 0 ? -1e308 : 1e308; });
    EXPECT_EQ(FaultOf([&] { ExtractSurface(grid, list, scratch); }), TFaultKind::Overflow);
}

} // namespace
} // namespace zeroset
