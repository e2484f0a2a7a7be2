// ExtractSurface against ExtractSurfaceReference on the same grids: the same
// result, or the same fault, with the same triangles in the same order, equal
// bit for bit. The grids are random (fixed seeds) in their sides, from 1 to
// 101 each, and in their values: exact zeros of both signs, values whose
// differences lie at 1e-8, values whose differences leave the double range,
// NaN and infinities, surfaces that overflow the list.
#include "common/ArithmeticFault.h"
#include "surface/CaseTable.h"
#include "surface/ExtractSurface.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace zeroset {
namespace {

using TExtraction = std::function<TSurfaceError(const TSampleGrid&, TTriangleList&)>;

// How one extraction ended: with a result, or with an arithmetic fault.
struct TOutcome {
    std::optional<TSurfaceError> result;
    std::optional<TFaultKind> fault;
};

TOutcome Outcome(const TExtraction& extract, const TSampleGrid& grid, TTriangleList& list) {
    try {
        return {extract(grid, list), std::nullopt};
    } catch (const TArithmeticFault& fault) {
        return {std::nullopt, fault.Kind()};
    }
}

std::string Describe(const TOutcome& outcome) {
    if (outcome.fault) {
        switch (*outcome.fault) {
        case TFaultKind::DivisionByZero:
            return "DivisionByZero";
        case TFaultKind::Overflow:
            return "Overflow";
        case TFaultKind::InvalidOperation:
            return "InvalidOperation";
        }
    }
    switch (*outcome.result) {
    case TSurfaceError::None:
        return "None";
    case TSurfaceError::TooManyTriangles:
        return "TooManyTriangles";
    default:
        return "another refusal";
    }
}

std::array<std::uint64_t, 9> Bits(const TTriangle& t) {
    return {std::bit_cast<std::uint64_t>(t.P1.x), std::bit_cast<std::uint64_t>(t.P1.y),
            std::bit_cast<std::uint64_t>(t.P1.z), std::bit_cast<std::uint64_t>(t.P2.x),
            std::bit_cast<std::uint64_t>(t.P2.y), std::bit_cast<std::uint64_t>(t.P2.z),
            std::bit_cast<std::uint64_t>(t.P3.x), std::bit_cast<std::uint64_t>(t.P3.y),
            std::bit_cast<std::uint64_t>(t.P3.z)};
}

class ExtractSurfaceDifferentialTest : public ::testing::Test {
protected:
    // Runs both extractions on grid and returns the first difference between
    // them, or an empty text when they agree in everything. The fast list is
    // first filled with other triangles, so a count or record it failed to
    // write shows.
    std::string Compare() {
        const TOutcome expected = Outcome(ExtractSurfaceReference, grid, reference);
        StuffList(fast);
        const TOutcome actual = Outcome(Fast(), grid, fast);
        ++seen[Describe(expected)];
        std::ostringstream difference;
        if (Describe(actual) != Describe(expected)) {
            difference << Describe(actual) << " where the reference gives " << Describe(expected)
                       << "; ";
        }
        if (fast.Count() != reference.Count()) {
            difference << fast.Count() << " triangles where the reference has " << reference.Count()
                       << "; ";
        }
        for (int n = 0; n < std::min(fast.Count(), reference.Count()); ++n) {
            if (Bits(fast[n]) != Bits(reference[n])) {
                difference << "triangle " << n << " differs";
                break;
            }
        }
        return difference.str();
    }

    static void StuffList(TTriangleList& list) {
        list.Clear();
        const TTriangle other{{-1, -2, -3}, {-4, -5, -6}, {-7, -8, -9}};
        for (int n = 0; n < 100; ++n) {
            list.Append(other);
        }
    }

    // Sets the sides and every sample inside them to value(i, j, k).
    void Fill(int nx, int ny, int nz, const std::function<double(int, int, int)>& value) {
        grid.Nx = nx;
        grid.Ny = ny;
        grid.Nz = nz;
        for (int k = 0; k < nz; ++k) {
            for (int i = 0; i < nx; ++i) {
                for (int j = 0; j < ny; ++j) {
                    grid.G(i, j, k) = value(i, j, k);
                }
            }
        }
    }

    // A side from 1 to 101, often 1 or 2.
    int RandomSide() {
        if (std::bernoulli_distribution(0.15)(random)) {
            return std::uniform_int_distribution<int>(1, 2)(random);
        }
        return std::uniform_int_distribution<int>(1, MaxNodesPerAxis)(random);
    }

    // A value as a sample can hold it, drawn to make the paths of EdgePoint
    // and of the classification meet: exact zeros of both signs, differences
    // at and around 1e-8, huge values whose differences overflow, NaN,
    // infinities, and ordinary values.
    double RandomValue() {
        const double tiny = 1e-8;
        static const std::array<double, 16> specials{
            0.0,
            -0.0,
            tiny / 2,
            -tiny / 2,
            tiny,
            -tiny,
            std::nextafter(tiny, 1.0),
            std::nextafter(tiny / 2, 0.0),
            -std::nextafter(tiny / 2, 1.0),
            1e-300,
            1e308,
            -1e308,
            std::numeric_limits<double>::max(),
            std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
        };
        const double roll = std::uniform_real_distribution<double>(0, 1)(random);
        if (roll < hugeShare) {
            return specials[std::uniform_int_distribution<std::size_t>(10, 12)(random)];
        }
        if (roll < hugeShare + notFiniteShare) {
            return specials[std::uniform_int_distribution<std::size_t>(13, 15)(random)];
        }
        if (roll < 0.5) {
            return specials[std::uniform_int_distribution<std::size_t>(0, 9)(random)];
        }
        return std::normal_distribution<double>(0, 1)(random);
    }

    std::mt19937_64 random{20240607};
    double hugeShare = 0.0;
    double notFiniteShare = 0.0;
    std::map<std::string, int> seen;
    TSampleGrid grid;
    TTriangleList reference;
    TTriangleList fast;
    TExtractScratch scratch;

    // The fast extraction, working in the fixture's scratch.
    TExtraction Fast() {
        return [this](const TSampleGrid& g, TTriangleList& l) {
            return ExtractSurface(g, l, scratch);
        };
    }
};

TEST_F(ExtractSurfaceDifferentialTest, EveryCaseOnCellsApart) {
    // Cells (2a, 2b, 0) share no corner, so each takes the case 16 b + a
    // whatever its neighbours do; the cells between them take other cases.
    // The non-positive corners are 0, -0, tiny or negative, the positive
    // ones tiny or not, so every pair kind of EdgePoint shows up too.
    std::uniform_int_distribution<int> magnitude(0, 3);
    const std::array<double, 4> positive{1e-9, 0.5, 3, 7e5};
    const std::array<double, 4> notPositive{0.0, -0.0, -1e-9, -2.5};
    Fill(33, 33, 2, [&](int i, int j, int k) {
        const int cellCase = 16 * (j / 2) + i / 2;
        for (unsigned c = 0; c < 8; ++c) {
            const TCornerOffset& o = CornerOffsets[c];
            if (i % 2 == o.di && j % 2 == o.dj && k == o.dk) {
                const bool isPositive = (cellCase >> c) & 1;
                const std::size_t m = static_cast<std::size_t>(magnitude(random));
                return isPositive ? positive[m] : notPositive[m];
            }
        }
        return 0.0;
    });
    EXPECT_EQ(Compare(), "");
    // 127 non-empty entries twice over, of one to four triangles each.
    EXPECT_GT(reference.Count(), 500);
}

TEST_F(ExtractSurfaceDifferentialTest, RandomValuesOnRandomSides) {
    // From ordinary values only, through huge values (whose differences
    // overflow where two of opposite sign meet) or values that are not finite
    // now and then, to such values everywhere.
    const std::array<std::array<double, 2>, 7> shares{{
        {0, 0},
        {1e-4, 0},
        {0.01, 0},
        {0.3, 0},
        {0, 1e-4},
        {0, 0.01},
        {0.05, 0.05},
    }};
    for (const auto& [huge, notFinite] : shares) {
        hugeShare = huge;
        notFiniteShare = notFinite;
        for (int n = 0; n < 25; ++n) {
            const int nx = RandomSide(), ny = RandomSide(), nz = RandomSide();
            Fill(nx, ny, nz, [&](int, int, int) { return RandomValue(); });
            EXPECT_EQ(Compare(), "")
                << nx << " x " << ny << " x " << nz << ", shares " << huge << ", " << notFinite;
        }
    }
    EXPECT_GT(seen["None"], 0);
    EXPECT_GT(seen["TooManyTriangles"], 0);
    EXPECT_GT(seen["Overflow"], 0);
    EXPECT_GT(seen["InvalidOperation"], 0);
}

TEST_F(ExtractSurfaceDifferentialTest, SmoothSurfacesWithExactZerosOnRandomSides) {
    // Spheres, planes and waves rounded to a coarse step, so that many
    // samples are exactly zero and whole planes of samples lie on the
    // surface; sometimes with a pair of huge opposite values, or a NaN,
    // somewhere in the grid. Waves over a large grid overflow the list.
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> pick(0, 2);
    for (int n = 0; n < 120; ++n) {
        const int nx = RandomSide(), ny = RandomSide(), nz = RandomSide();
        const double cx = unit(random) * nx, cy = unit(random) * ny, cz = unit(random) * nz;
        const double r = unit(random) * 60;
        const double a = unit(random) - 0.5, b = unit(random) - 0.5, c = unit(random) - 0.5;
        const double period = 1.5 + 5 * unit(random);
        const int shape = pick(random);
        const double step =
            std::array<double, 3>{0.25, 1, 1e-9}[static_cast<std::size_t>(pick(random))];
        Fill(nx, ny, nz, [&](int i, int j, int k) {
            const double x = i - cx, y = j - cy, z = k - cz;
            const double f =
                shape == 0   ? x * x + y * y + z * z - r * r
                : shape == 1 ? a * x + b * y + c * z
                             : std::sin(x / period) + std::sin(y / period) + std::sin(z / period);
            return std::round(f / step) * step;
        });
        const int special = pick(random);
        if (special != 0 && nx > 1) {
            const int i = std::uniform_int_distribution<int>(0, nx - 2)(random);
            const int j = std::uniform_int_distribution<int>(0, ny - 1)(random);
            const int k = std::uniform_int_distribution<int>(0, nz - 1)(random);
            grid.G(i, j, k) = special == 2 ? std::numeric_limits<double>::quiet_NaN() : 1e308;
            grid.G(i + 1, j, k) = special == 2 ? 1.0 : -1e308;
        }
        EXPECT_EQ(Compare(), "") << nx << " x " << ny << " x " << nz << ", n " << n;
    }
    EXPECT_GT(seen["None"], 0);
    EXPECT_GT(seen["TooManyTriangles"], 0);
    EXPECT_GT(seen["Overflow"], 0);
    EXPECT_GT(seen["InvalidOperation"], 0);
}

TEST_F(ExtractSurfaceDifferentialTest, FaultsAndAFullListAtTheBoundary) {
    // A checkerboard makes every cell case 90 or 165, whose entry names all
    // twelve edges: 0-1 0-4 0-3; 4-5 1-5 5-6; 2-6 1-2 2-3; 4-7 3-7 6-7.
    // 25 x 25 x 20 cells make exactly 50,000 triangles. A sample set to NaN,
    // or two neighbours along x set to +-1e308 with their signs kept, faults
    // where the first cell in visiting order names that edge.
    struct TRow {
        const char* name;
        int nz;
        bool nan; // else the x edge from (i, j, k) to (i + 1, j, k) overflows
        int i, j, k;
        std::optional<TSurfaceError> result;
        std::optional<TFaultKind> fault;
        int count;
    };
    constexpr auto None = TSurfaceError::None;
    constexpr auto Full = TSurfaceError::TooManyTriangles;
    constexpr auto Overflow = TFaultKind::Overflow;
    constexpr auto Invalid = TFaultKind::InvalidOperation;
    const TRow rows[] = {
        {"fills the list", 21, false, -1, 0, 0, None, std::nullopt, 50'000},
        {"one layer too many", 22, false, -1, 0, 0, Full, std::nullopt, 50'000},
        // Edge 0-1 of cell (0, 0, 0): its first vertex.
        {"the first point", 22, false, 0, 0, 0, std::nullopt, Overflow, 0},
        // Corner 6 of cell (11, 11, 9), first named by 5-6 in its second
        // triangle: 4 * 5911 + 1 triangles before it.
        {"a NaN inside", 22, true, 12, 12, 10, std::nullopt, Invalid, 23'645},
        // Edge 4-5 of cell (0, 0, 19), the first vertex of its second triangle.
        {"half way through a cell", 22, false, 0, 0, 20, std::nullopt, Overflow, 47'501},
        // Edge 6-7 of cell (24, 24, 19), the last vertex of the 50,000th triangle.
        {"the last triangle that fits", 21, false, 24, 25, 20, std::nullopt, Overflow, 49'999},
        // Edge 4-5 of cell (0, 0, 20), which the list has no room for.
        {"beyond the full list", 22, false, 0, 0, 21, Full, std::nullopt, 50'000},
    };
    for (const TRow& row : rows) {
        const auto sign = [](int i, int j, int k) { return (i + j + k) % 2 ? 1.0 : -1.0; };
        Fill(26, 26, row.nz, sign);
        if (row.i >= 0 && row.nan) {
            grid.G(row.i, row.j, row.k) = std::numeric_limits<double>::quiet_NaN();
        } else if (row.i >= 0) {
            grid.G(row.i, row.j, row.k) = 1e308 * sign(row.i, row.j, row.k);
            grid.G(row.i + 1, row.j, row.k) = 1e308 * sign(row.i + 1, row.j, row.k);
        }
        EXPECT_EQ(Compare(), "") << row.name;
        const TOutcome outcome = Outcome(Fast(), grid, fast);
        EXPECT_EQ(outcome.result, row.result) << row.name;
        EXPECT_EQ(outcome.fault, row.fault) << row.name;
        EXPECT_EQ(fast.Count(), row.count) << row.name;
    }
}

TEST_F(ExtractSurfaceDifferentialTest, NoiseThatOverflowsTheListLate) {
    // Mostly negative noise over the whole grid: the sparse positive samples
    // make scattered small pieces, and the list fills deep inside the grid.
    std::uniform_real_distribution<double> unit(0, 1);
    for (const double positiveShare : {0.002, 0.02}) {
        Fill(101, 101, 101, [&](int, int, int) {
            const double u = unit(random);
            return u < positiveShare ? u + 0.25 : -u;
        });
        EXPECT_EQ(Compare(), "") << positiveShare;
    }
    EXPECT_EQ(seen["TooManyTriangles"], 1);
    EXPECT_EQ(seen["None"], 1);
}

} // namespace
} // namespace zeroset
