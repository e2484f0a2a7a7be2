// AdvanceRepeatedProduct against the plain loop of rounded products, bit for
// bit: every call is followed by the same number of plain products, so each
// jump is checked where it lands, not only at the end.
#include "expr/RepeatedProduct.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zeroset::AdvanceRepeatedProduct;

constexpr double Infinity = std::numeric_limits<double>::infinity();

std::uint64_t Bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}

std::string Hex(double v) {
    std::ostringstream text;
    text << std::hexfloat << v;
    return text.str();
}

// m * 2^exponent, exact for the significands and exponents used here.
double Compose(std::uint64_t m, int exponent) {
    return std::ldexp(static_cast<double>(m), exponent);
}

bool Ordinary(double product, double accumulator) {
    return std::isfinite(product) && std::fabs(product) != std::fabs(accumulator);
}

// Runs n products from start the way the evaluator's loop does (fast-forward,
// then one product of its own), next to the plain loop. Stops where the
// evaluator's loop takes over for good: at the first product that is not
// ordinary (overflow, NaN, the fixed point), whose handling is the caller's.
// Fails at the first call that leaves nothing for the caller, takes a product
// that is not ordinary, or lands on other bits than the plain loop.
void ExpectSameAsPlainLoop(double x, double start, std::uint32_t n) {
    SCOPED_TRACE("x = " + Hex(x) + ", start = " + Hex(start) + ", n = " + std::to_string(n));
    double fast = start;
    double plain = start;
    std::uint32_t remaining = n;
    while (remaining != 0) {
        const std::uint32_t before = remaining;
        AdvanceRepeatedProduct(fast, x, remaining);
        ASSERT_GE(remaining, 1u) << "the last product is the caller's";
        ASSERT_LE(remaining, before);
        for (std::uint32_t taken = before - remaining; taken != 0; --taken) {
            const double product = plain * x;
            ASSERT_TRUE(Ordinary(product, plain))
                << "took the caller's product " << Hex(product) << " at step " << n - before;
            plain = product;
        }
        ASSERT_EQ(Bits(fast), Bits(plain))
            << "after step " << n - remaining << ": " << Hex(fast) << " instead of " << Hex(plain);

        const double product = fast * x;
        --remaining;
        if (!Ordinary(product, fast)) {
            return;
        }
        fast = product;
        plain = product;
    }
}

// The evaluator's loop with the fast-forward, for exponents too large for the
// plain loop; counts the calls.
double FastProducts(double x, std::uint32_t n, int& calls) {
    double accumulator = 1.0;
    std::uint32_t remaining = n;
    calls = 0;
    while (remaining != 0) {
        AdvanceRepeatedProduct(accumulator, x, remaining);
        ++calls;
        const double product = accumulator * x;
        --remaining;
        if (!Ordinary(product, accumulator)) {
            return product;
        }
        accumulator = product;
    }
    return accumulator;
}

double PlainProducts(double x, std::uint32_t n) {
    double accumulator = 1.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        accumulator *= x;
    }
    return accumulator;
}

// Counts the products of the plain loop whose exact value lies halfway between
// two doubles, by the direction the tie went (towards or away from zero). The
// residual of a product of doubles is itself a double well above the subnormal
// range, and fma gives it exactly; smaller products are not counted.
struct TTies {
    int down = 0;
    int up = 0;
};

const double ExactResidualsFrom = std::ldexp(1.0, -1022 + 54);

TTies CountTies(double x, double start, std::uint32_t n) {
    TTies ties;
    double accumulator = start;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double product = accumulator * x;
        const double residual = std::fma(accumulator, x, -product);
        if (residual != 0.0 && std::fabs(product) >= ExactResidualsFrom) {
            const double other = std::nextafter(product, residual > 0.0 ? Infinity : -Infinity);
            if (2.0 * std::fabs(residual) == std::fabs(other - product)) {
                // A residual pointing away from zero means the tie went down.
                (std::signbit(residual) == std::signbit(product) ? ties.down : ties.up) += 1;
            }
        }
        accumulator = product;
    }
    return ties;
}

// The accumulator whose product with x is value, NaN if there is none
// (the map is increasing for x near 1, so there is at most one).
double Predecessor(double value, double x) {
    double candidate = value / x;
    for (int i = 0; i < 2; ++i) {
        candidate = std::nextafter(candidate, 0.0);
    }
    for (int i = 0; i < 5; ++i) {
        if (candidate * x == value) {
            return candidate;
        }
        candidate = std::nextafter(candidate, Infinity);
    }
    return std::nan("");
}

const double TwoToMinus53 = std::ldexp(1.0, -53);
const double TwoToMinus52 = std::ldexp(1.0, -52);

// Bases whose repeated products behave in known ways: one or a few units in
// the last place per step (the slowest for the plain loop), runs of a few
// thousand identical steps, bases far from 1 where every step differs and the
// accumulator overflows or reaches zero, negative bases, and bases that are
// not finite or not normal.
const std::vector<double>& ExactBases() {
    static const std::vector<double> bases = [] {
        std::vector<double> list = {
            1.0 - TwoToMinus53,
            1.0 + TwoToMinus52,
            1.0 - 3.0 * TwoToMinus53,
            1.0 - TwoToMinus52,
            1.0 - std::ldexp(1.0, -50),
            1.0 + std::ldexp(1.0, -50),
            1.0 - 1e-9,
            1.0 + 1e-9,
            1.0 - 1e-12,
            1.0 + 1e-12,
            1.0 + 1e-13,
            1.0 - std::ldexp(1.0, -40),
            1.0 + std::ldexp(1.0, -40),
            1.0 - std::ldexp(1.0, -24),
            1.0 + std::ldexp(1.0, -24),
            0.75,
            1.5,
            0.5,
            std::nextafter(0.5, 1.0),
            std::nextafter(2.0, 1.0),
            1.0,
            -0.9999999999999999,
            -(1.0 + TwoToMinus52),
            -(1.0 - 1e-12),
            -0.75,
            -1.0,
            3.0,
            0.3,
            -2.5,
            1e-310,
            Infinity,
            std::nan(""),
        };
        for (double k = 1.0; k <= 12.0; k += 1.0) {
            list.push_back(1.0 - k * TwoToMinus53);
            list.push_back(1.0 + k * TwoToMinus52);
        }
        return list;
    }();
    return bases;
}

TEST(AdvanceRepeatedProduct, ExactBasesFromOneMatchThePlainLoop) {
    for (const double x : ExactBases()) {
        for (const std::uint32_t n : {1u, 2u, 3u, 1000u, 65537u, 3000000u}) {
            ExpectSameAsPlainLoop(x, 1.0, n);
        }
    }
}

// Random bases 1 - x and x - 1 from 2^-1 down to 2^-53, each with a random
// exponent of up to a few million, from 1 and from a random accumulator.
TEST(AdvanceRepeatedProduct, RandomBasesNearOneMatchThePlainLoop) {
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::uniform_int_distribution<std::uint32_t> exponent(1, 2000000);
    std::uniform_int_distribution<std::uint64_t> significand(std::uint64_t{1} << 52,
                                                             (std::uint64_t{1} << 53) - 1);
    std::uniform_int_distribution<int> scale(-60, 60);
    for (int k = 1; k <= 53; ++k) {
        const double offset = std::ldexp(1.0 + fraction(random), -k);
        const double below = 1.0 - offset;
        const double above = 1.0 + offset;
        const double sign = k % 3 == 0 ? -1.0 : 1.0;
        ExpectSameAsPlainLoop(sign * below, 1.0, exponent(random));
        ExpectSameAsPlainLoop(sign * above, 1.0, exponent(random));
        const double start = Compose(significand(random), scale(random) - 52);
        ExpectSameAsPlainLoop(below, start, exponent(random));
        ExpectSameAsPlainLoop(-above, -start, exponent(random));
    }
}

// Accumulators where a run must end: a step from the bottom or the top of a
// binade, the overflow threshold, the way into and through the subnormals.
TEST(AdvanceRepeatedProduct, BinadeEdgesOverflowAndSubnormalsMatchThePlainLoop) {
    const std::uint64_t Bottom = std::uint64_t{1} << 52;
    const std::uint64_t Top = (std::uint64_t{1} << 53) - 1;
    // Enough for the farthest edge: a million units at one unit per step, and
    // the subnormal 2^21 under 1 - 2^-20 down to its fixed point near 2^19.
    const std::uint32_t Steps = 1500000;
    const double below[] = {
        1.0 - TwoToMinus53,         1.0 - 3.0 * TwoToMinus53,   1.0 - 1e-12,
        1.0 - std::ldexp(1.0, -20), 1.0 - std::ldexp(1.0, -30), -(1.0 - 5.0 * TwoToMinus53)};
    const double above[] = {1.0 + TwoToMinus52, 1.0 + 3.0 * TwoToMinus52, 1.0 + 1e-12,
                            1.0 + std::ldexp(1.0, -30), -(1.0 + 7.0 * TwoToMinus52)};
    for (const std::uint64_t k : {0u, 1u, 2u, 17u, 4096u, 1000000u}) {
        for (const double x : below) {
            // Down through the bottom of [1, 2), of the lowest normal binade
            // into the subnormals, and of the second lowest into the lowest.
            ExpectSameAsPlainLoop(x, Compose(Bottom + k, -52), Steps);
            ExpectSameAsPlainLoop(x, Compose(Bottom + k, -1074), Steps);
            ExpectSameAsPlainLoop(x, Compose(Bottom + k, -1073), Steps);
            // Subnormals all the way down to their fixed point.
            ExpectSameAsPlainLoop(x, Compose(Bottom / 2 + k, -1074), Steps);
            ExpectSameAsPlainLoop(x, Compose((std::uint64_t{1} << 31) + k, -1074), Steps);
            ExpectSameAsPlainLoop(x, Compose((std::uint64_t{1} << 21) + k, -1074), Steps);
        }
        for (const double x : above) {
            // Up through the top of a binade, up to the overflow, and from the
            // subnormals into the normal range.
            ExpectSameAsPlainLoop(x, Compose(Top - k, -52), Steps);
            ExpectSameAsPlainLoop(x, Compose(Top - k, 971), Steps);
            ExpectSameAsPlainLoop(x, Compose(Bottom + k, 970), Steps);
            ExpectSameAsPlainLoop(x, Compose(Bottom - 1 - k, -1074), Steps);
            ExpectSameAsPlainLoop(x, Compose((std::uint64_t{1} << 40) + k, -1074), Steps);
        }
    }
    // Zero, infinity and NaN accumulators are all the caller's from the start.
    for (const double start : {0.0, -0.0, Infinity, -Infinity, std::nan("")}) {
        ExpectSameAsPlainLoop(1.0 - TwoToMinus53, start, 10);
        ExpectSameAsPlainLoop(-(1.0 + TwoToMinus52), start, 10);
    }
}

// Where a run of identical steps must stop short: one step before the product
// would leave the binade (landing exactly on its bottom or top, which the
// plain product may round either way), and one step before the step's own
// rounding reaches an exact half that goes to the other neighbour.
TEST(AdvanceRepeatedProduct, RunsStopAtTheirExactEndsAsInThePlainLoop) {
    const std::uint64_t Bottom = std::uint64_t{1} << 52;
    const std::uint64_t Top = std::uint64_t{1} << 53;
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::uint64_t> distance(std::uint64_t{1} << 27,
                                                          std::uint64_t{1} << 40);
    for (int row = 0; row < 64; ++row) {
        // A step from Bottom + j takes about d / 2 units off (from Top - j,
        // about 2u on), so the starts around those j reach the edge in one.
        const std::uint64_t d = distance(random);
        const double scaled = std::ldexp(static_cast<double>(d), -53);
        const double below = 1.0 - scaled;
        const double above = 1.0 + 2.0 * scaled;
        const auto toBottom = static_cast<std::uint64_t>(static_cast<double>(d / 2) / below);
        const auto toTop = static_cast<std::uint64_t>(2.0 * static_cast<double>(d) / above);
        for (std::uint64_t j = toBottom - 3; j <= toBottom + 3; ++j) {
            ExpectSameAsPlainLoop(below, Compose(Bottom + j, -52), 4);
        }
        for (std::uint64_t j = toTop - 3; j <= toTop + 3; ++j) {
            ExpectSameAsPlainLoop(above, Compose(Top - j, -52), 4);
        }
    }

    // 1 -+ 2^-k times m * 2^-52 moves m by m / 2^k rounded, q for m / 2^k
    // within q -+ 1/2; at exactly q + 1/2 (above 1) or q - 1/2 (below 1) the
    // tie goes to the even neighbour. Runs of q that end on such a tie, with q
    // odd and even, entered from the plain loop's own path towards it: from
    // every step of the last three runs where runs are short (so the length of
    // the run before, which the next count starts from, takes every value),
    // else from 1 or 2 steps before and from points a quarter, three quarters
    // and one and a quarter runs before (where the first step rounds m / 2^k
    // down or up, and where a whole run comes first).
    for (const int k : {29, 30, 31, 33, 36}) {
        const std::uint64_t Unit = std::uint64_t{1} << k;
        const double step = std::ldexp(1.0, -k);
        for (const std::uint64_t q : {3 * (Bottom >> k) / 2, 3 * (Bottom >> k) / 2 + 1}) {
            const std::uint64_t run = Unit / q;
            std::vector<std::uint64_t> starts = {1, 2, run / 4, 3 * run / 4, 5 * run / 4};
            if (run <= 1024) {
                starts.clear();
                for (std::uint64_t before = 1; before <= 3 * run; ++before) {
                    starts.push_back(before);
                }
            }
            for (const double x : {1.0 + step, 1.0 - step}) {
                const std::uint64_t tie = x > 1.0 ? q * Unit + Unit / 2 : q * Unit - Unit / 2;
                const TTies ties = CountTies(x, Compose(tie, -52), 1);
                ASSERT_EQ(ties.down + ties.up, 1) << "the fixture must reach a tie";
                double start = Compose(tie, -52);
                std::uint64_t walked = 0;
                for (const std::uint64_t before : starts) {
                    for (; walked < before; ++walked) {
                        start = Predecessor(start, x);
                    }
                    ASSERT_FALSE(std::isnan(start)) << "the path has no step " << before;
                    const auto n = static_cast<std::uint32_t>(before + 10);
                    ExpectSameAsPlainLoop(x, start, n);
                    ExpectSameAsPlainLoop(-x, -start, n);
                }
            }
        }
    }
}

// Ties to even: 1 -+ 2^-40 times m * 2^-52 is an exact half whenever m mod
// 2^40 is 2^39, and which way it goes depends on the parity of the candidate.
// Starts at such m, plus bases whose plain steps tie often.
TEST(AdvanceRepeatedProduct, TiesGoToEvenAsInThePlainLoop) {
    const std::uint64_t Half = std::uint64_t{1} << 39;
    const double nearOne[] = {1.0 - std::ldexp(1.0, -40), 1.0 + std::ldexp(1.0, -40),
                              -(1.0 - std::ldexp(1.0, -40))};
    TTies ties;
    for (const double x : nearOne) {
        for (std::uint64_t k = 4096; k < 4096 + 16; ++k) {
            const double start = Compose((k << 40) + Half, -52);
            const TTies found = CountTies(x, start, 1);
            ties.down += found.down;
            ties.up += found.up;
            ExpectSameAsPlainLoop(x, start, 1000000);
        }
    }
    // The fixture must really start on ties, both ways.
    EXPECT_GT(ties.down, 0);
    EXPECT_GT(ties.up, 0);

    const double frequent[] = {0.75, 1.5, 1.0 - std::ldexp(1.0, -10), 1.0 + std::ldexp(1.0, -10),
                               1.0 - 3.0 * std::ldexp(1.0, -6)};
    for (const double x : frequent) {
        const TTies found = CountTies(x, 1.0, 100000);
        EXPECT_GT(found.down + found.up, 0) << "x = " << Hex(x);
        ExpectSameAsPlainLoop(x, 1.0, 100000);
    }
}

// Exponents in the billions, for bases whose powers are known in closed form:
// below 2^52 steps, 1 - 2^-53 takes exactly one unit of 2^-53 off at every
// step after the first, 1 - 2^-52 two (its significand stays even and above
// 3 * 2^51), and 1 + 2^-52 adds one unit of 2^-52 (while below 1.5). The same
// formula is checked against the plain loop at a million steps, and the call
// count shows the exponent was not walked one product at a time.
TEST(AdvanceRepeatedProduct, HugeExponentsMatchTheClosedForm) {
    struct TRow {
        double x;
        double unit; // x^n = 1 + n * unit
    };
    const TRow rows[] = {
        {1.0 - TwoToMinus53, -TwoToMinus53},
        {1.0 - TwoToMinus52, -TwoToMinus52},
        {1.0 + TwoToMinus52, TwoToMinus52},
    };
    for (const TRow& row : rows) {
        for (const std::uint32_t n : {1000000u, 2000000000u, 2147483647u, 2147483648u}) {
            const double expected = 1.0 + static_cast<double>(n) * row.unit;
            int calls = 0;
            EXPECT_EQ(Bits(FastProducts(row.x, n, calls)), Bits(expected))
                << "x = " << Hex(row.x) << ", n = " << n;
            EXPECT_LE(calls, 4) << "x = " << Hex(row.x) << ", n = " << n;
            if (n == 1000000u) {
                EXPECT_EQ(Bits(PlainProducts(row.x, n)), Bits(expected)) << "x = " << Hex(row.x);
            }
            // A negative base: the same magnitude, negative for odd n.
            const double negative = FastProducts(-row.x, n, calls);
            EXPECT_EQ(Bits(negative), Bits(n % 2 == 1 ? -expected : expected))
                << "x = " << Hex(-row.x) << ", n = " << n;
        }
    }
}

// Two billion plain products per base, a few seconds each: run on demand with
// --gtest_also_run_disabled_tests.
TEST(AdvanceRepeatedProduct, DISABLED_TwoBillionStepsMatchThePlainLoop) {
    const double bases[] = {1.0 - 1e-12,
                            1.0 + 1e-13,
                            1.0 - std::ldexp(1.0, -50),
                            1.0 - 1e-9,
                            1.0 + 1e-9,
                            1.0 + 3.0 * TwoToMinus52,
                            -0.9999999999999999,
                            1.0 - std::ldexp(1.0, -33),
                            1.0 + std::ldexp(1.0, -36),
                            1.0 - std::ldexp(1.0, -30),
                            1.0 - 3e-8};
    const std::uint32_t n = 2000000000u;
    for (const double x : bases) {
        int calls = 0;
        EXPECT_EQ(Bits(FastProducts(x, n, calls)), Bits(PlainProducts(x, n))) << "x = " << Hex(x);
    }
}

} // namespace
