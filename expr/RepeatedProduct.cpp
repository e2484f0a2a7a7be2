#include "expr/RepeatedProduct.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace zeroset {

namespace {

// The fields of an IEEE double.
constexpr int FractionBits = 52;
constexpr std::uint64_t Hidden = std::uint64_t{1} << FractionBits;
constexpr std::uint64_t FractionMask = Hidden - 1;
constexpr std::uint64_t SignMask = std::uint64_t{1} << 63;
constexpr std::uint64_t ExponentAll = 0x7ff;
// The biased exponent of [0.5, 1) and of [1, 2).
constexpr std::uint64_t ExponentHalf = 1022;
constexpr std::uint64_t ExponentOne = 1023;
// Significands of one binade run from Hidden up to, not including, 2 * Hidden.
constexpr std::uint64_t SignificandLimit = 2 * Hidden;

constexpr double Largest = std::numeric_limits<double>::max();

// How much one call may do before it hands back (jumps and single products
// alike, a few nanoseconds to a few tens each), so that a caller polling a
// stop request between calls still answers within about a millisecond.
constexpr std::uint32_t StepsPerCall = 1 << 16;

// Counting a run of identical steps costs as much as several plain products.
// Where the runs turn out short (the base is too far from 1 for the
// accumulator's size) the count is tried again only after a stretch of plain
// products, a stretch that doubles after each short run up to this length and
// starts over after a long one.
constexpr std::uint32_t ShortRun = 8;
constexpr std::uint32_t LongestStretch = 256;

// Guesses of a run's length are tried up to this ((2^11 + 1) * 2^53 fits in
// 64 bits).
constexpr std::uint64_t GuessLimit = std::uint64_t{1} << 11;

// a * b as a 128-bit number, in two halves.
struct TWideProduct {
    std::uint64_t high;
    std::uint64_t low;
};

TWideProduct MultiplyWide(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 TUint128;
    const TUint128 product = static_cast<TUint128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    // Four 32 x 32 bit products, added up with their carries.
    const std::uint64_t aLow = a & 0xffffffffu;
    const std::uint64_t aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xffffffffu;
    const std::uint64_t bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xffffffffu) + lowHigh;
    return {aHigh * bHigh + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & 0xffffffffu)};
#endif
}

// The magnitude of the base as 1 - distance * 2^-53 (below 1) or as
// 1 + distance * 2^-52 (above 1), with the constants of its rounding. Only
// bases in [0.5, 2) other than 1 get one: they keep a product with a normal
// accumulator within its own binade or the next one, which is what lets a step
// be written as an integer change of the significand.
struct TNearOne {
    bool below = false;
    std::uint64_t distance = 0;
    // A step's change is m * distance / 2^shift; half is 2^(shift - 1).
    int shift = 0;
    std::uint64_t half = 0;
    // The largest q whose q * distance fits in 64 bits.
    std::uint64_t largestQ = 0;
};

bool DescribeBase(double x, TNearOne& base) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x) & ~SignMask;
    const std::uint64_t exponent = bits >> FractionBits;
    const std::uint64_t fraction = bits & FractionMask;
    if (exponent == ExponentHalf) {
        // |x| = (Hidden + fraction) * 2^-53, never 0 distance.
        base.below = true;
        base.distance = SignificandLimit - (Hidden + fraction);
        base.shift = FractionBits + 1;
    } else if (exponent == ExponentOne && fraction != 0) {
        base.below = false;
        base.distance = fraction;
        base.shift = FractionBits;
    } else {
        return false;
    }
    base.half = std::uint64_t{1} << (base.shift - 1);
    base.largestQ = std::numeric_limits<std::uint64_t>::max() / base.distance;
    return true;
}

// The number of steps j = 0, 1, 2, ... with j * drift < reserve, for
// 0 < drift < reserve <= 2^53: the s with (s - 1) * drift < reserve <=
// s * drift. Neighbouring runs are about equally long, so the length of the
// last one and its neighbours are tried first, a few independent products
// where the division would cost as much as several plain steps.
std::uint64_t CountRun(std::uint64_t reserve, std::uint64_t drift, std::uint64_t guess) noexcept {
    const auto isLength = [reserve, drift](std::uint64_t s) {
        return (s - 1) * drift < reserve && reserve <= s * drift;
    };
    if (guess != 0 && guess <= GuessLimit) {
        if (isLength(guess)) {
            return guess;
        }
        if (isLength(guess + 1)) {
            return guess + 1;
        }
        if (guess > 1 && isLength(guess - 1)) {
            return guess - 1;
        }
    }
    return 1 + (reserve - 1) / drift;
}

// Takes the longest run of identical steps, at most limit (>= 1) of them,
// that starts at accumulator; returns their number, 0 when it cannot take even
// one (an accumulator of 0, infinity or NaN, a step that keeps the magnitude or
// leaves the binade).
//
// An accumulator a = m * 2^E, with m its integer significand and 2^E the unit
// in its last place (for subnormals and the lowest normal binade alike
// 2^-1074), times a base x = 1 - d * 2^-53 is exactly (m - m d / 2^53) * 2^E.
// As long as that stays in a's binade (or a is subnormal, where the unit does
// not change), the rounded product is m' * 2^E with m' = m - q, q being
// m d / 2^53 rounded to the nearest integer, ties going to the q that makes m'
// even. While m shrinks by q, m d / 2^53 drifts down slowly, and q stays the
// same until it crosses q - 1/2; every step before that point takes q off
// again. Bases above 1 are the mirror image: m' = m + q with q the rounded
// m u / 2^52, held until m u / 2^52 crosses q + 1/2, and the binade's top (m'
// reaching 2^53) ends the run. All of it in 64 and 128-bit integers, exact.
template <bool Below>
std::uint32_t TakeIdenticalSteps(double& accumulator, const TNearOne& base, std::uint32_t limit,
                                 std::uint64_t& lastRun) noexcept {
    constexpr int Shift = Below ? FractionBits + 1 : FractionBits;
    constexpr std::uint64_t Half = std::uint64_t{1} << (Shift - 1);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(accumulator);
    const std::uint64_t exponent = (bits & ~SignMask) >> FractionBits;
    if (exponent == ExponentAll) {
        return 0;
    }
    const std::uint64_t m = (bits & FractionMask) | (exponent != 0 ? Hidden : 0);

    // Pass 1: the step from m, q = round(m * distance / 2^shift), and the
    // reserve: how far m * distance may still drift (strictly less than
    // reserve) before the rounded value is no longer q.
    const TWideProduct wide = MultiplyWide(m, base.distance);
    const std::uint64_t floored = (wide.high << (64 - Shift)) | (wide.low >> Shift);
    const std::uint64_t remainder = wide.low & (2 * Half - 1);
    // The candidate taken on a round down: m - floored below 1, m + floored
    // above. At an exact half the other candidate wins when this one is odd.
    const std::uint64_t roundedDown = Below ? m - floored : m + floored;
    const bool roundUp = remainder > Half || (remainder == Half && (roundedDown & 1u) != 0);
    const std::uint64_t q = floored + (roundUp ? 1u : 0u);
    if (q == 0) {
        // The fixed point: the product leaves a unchanged.
        return 0;
    }
    // Below 1 m * distance falls towards (q - 1/2) * 2^shift; above 1 it rises
    // towards (q + 1/2) * 2^shift. The distance to that edge, from the
    // remainder: at most 2^shift, so it fits in 64 bits.
    std::uint64_t reserve = 0;
    if constexpr (Below) {
        reserve = roundUp ? remainder - Half : remainder + Half;
    } else {
        reserve = roundUp ? 3 * Half - remainder : Half - remainder;
    }

    // Pass 2: the run's length. Step j (from 0) keeps q while
    // j * q * distance < reserve; step 0 has it by construction, even at a tie.
    std::uint64_t steps = 1;
    if (q <= base.largestQ) {
        const std::uint64_t drift = q * base.distance;
        if (drift < reserve) {
            steps = CountRun(reserve, drift, lastRun);
            lastRun = steps;
        }
    }
    steps = std::min<std::uint64_t>(steps, limit);

    // Pass 3: the binade. Below 1 every significand reached must stay above
    // Hidden (landing on Hidden itself is left to a plain product, so the
    // exact product is safely inside the binade); a subnormal or lowest-normal
    // accumulator shares its unit with everything below it and has no such
    // limit. Above 1 every significand must stay below 2^53, which also keeps
    // the top binade finite. (steps * q stays far below 2^64: with more than
    // one step, q * distance is below 2^53.)
    std::uint64_t room = SignificandLimit - 1 - m;
    if constexpr (Below) {
        if (exponent <= 1) {
            room = m;
        } else if (m > Hidden) {
            room = m - Hidden - 1;
        } else {
            return 0;
        }
    }
    if (steps * q > room) {
        steps = room / q;
        if (steps == 0) {
            return 0;
        }
    }

    // Pass 4: the new accumulator. The unit stays 2^E; writing the significand
    // over the field one below the unit's exponent carries the hidden bit into
    // the exponent, and gives the subnormal encoding for m' below Hidden.
    // Each product flips the sign once for a negative base: the caller passes
    // the base's sign separately.
    const std::uint64_t change = steps * q;
    const std::uint64_t next = Below ? m - change : m + change;
    const std::uint64_t unitExponent = std::max<std::uint64_t>(exponent, 1);
    const std::uint64_t magnitude = ((unitExponent - 1) << FractionBits) + next;
    accumulator = std::bit_cast<double>((bits & SignMask) | magnitude);
    return static_cast<std::uint32_t>(steps);
}

// Takes up to count plain products; false when it stopped at one that is the
// caller's to classify (not finite, or the fixed point).
bool TakePlainProducts(double& value, double x, std::uint32_t count, std::uint32_t& left) noexcept {
    for (; count != 0; --count) {
        const double product = value * x;
        if (!(std::fabs(product) <= Largest) || std::fabs(product) == std::fabs(value)) {
            return false;
        }
        value = product;
        --left;
    }
    return true;
}

} // namespace

void AdvanceRepeatedProduct(double& accumulator, double x, std::uint32_t& remaining) noexcept {
    TNearOne base;
    const bool nearOne = DescribeBase(x, base);
    const bool negative = std::signbit(x);
    double value = accumulator;
    std::uint32_t left = remaining;
    // Outside [0.5, 2) a step is no integer change of the significand (and
    // such a base overflows or reaches zero within about two thousand
    // products): plain products all the way.
    std::uint32_t stretch = nearOne ? 0 : StepsPerCall;
    std::uint32_t work = 0;
    std::uint64_t lastRun = 0;
    while (left > 1 && work < StepsPerCall) {
        if (nearOne) {
            // The last product is always the caller's, so at most left - 1.
            const std::uint32_t taken =
                base.below ? TakeIdenticalSteps<true>(value, base, left - 1, lastRun)
                           : TakeIdenticalSteps<false>(value, base, left - 1, lastRun);
            ++work;
            if (taken != 0) {
                if (negative && (taken & 1u) != 0) {
                    value = -value;
                }
                left -= taken;
                if (taken >= ShortRun) {
                    stretch = 0;
                    continue;
                }
                stretch = std::min(2 * stretch + 1, LongestStretch);
                if (left == 1) {
                    break;
                }
            }
        }
        // A stretch of plain products, at least the one past a binade edge.
        const std::uint32_t count = std::min(std::max(stretch, 1u), left - 1);
        work += count;
        if (!TakePlainProducts(value, x, count, left)) {
            break;
        }
    }
    accumulator = value;
    remaining = left;
}

} // namespace zeroset
