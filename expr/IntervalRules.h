// The interval rules of every operation row, shared by the evaluators that
// bound a formula over a box: the value of each item (EvaluateInterval) and
// the values that its derivatives are built from (EvaluateIntervalGradient).
// Only the expr unit's own sources include this.
#pragma once

#include "expr/FormulaVariables.h"
#include "expr/IntervalEvaluator.h"
#include "expr/Operations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace zeroset::interval {

inline constexpr double Infinity = std::numeric_limits<double>::infinity();
inline constexpr TInterval Everything{-Infinity, Infinity};

// How many units in the last place a library function (sin, cos, exp, log,
// atan) may be off, and the functions computed at extended precision and
// rounded once (tangent, arc sine, arc cosine, non-whole powers): generous,
// so that a bound holds whatever the library's own rounding.
inline constexpr int LibraryUlps = 4;

// Below this magnitude a whole power's accumulator may be subnormal, where a
// product keeps few bits and its relative error is no longer small; above its
// reciprocal a power is treated as possibly infinite.
inline constexpr double TinyPower = 1e-280;
inline constexpr double HugePower = 1e280;

// Beyond this magnitude of the argument the periodic functions are not
// followed period by period: sin and cos span [-1, 1], tan anything.
inline constexpr double LargestPeriodicArgument = 1e12;
// How near an extremum of sin or cos, or a pole of tan, a bound may come
// before it counts as reaching it: far more than the error of locating one in
// long double at LargestPeriodicArgument, and far less than a period.
inline constexpr long double PeriodMargin = 1e-7L;

inline double Down(double v, int ulps = 1) {
    for (int n = 0; n < ulps; ++n) {
        v = std::nextafter(v, -Infinity);
    }
    return v;
}

inline double Up(double v, int ulps = 1) {
    for (int n = 0; n < ulps; ++n) {
        v = std::nextafter(v, Infinity);
    }
    return v;
}

// lo .. hi, each moved outward by ulps.
//
// The operations IEEE arithmetic rounds correctly (+, -, *, /, sqrt) need no
// move: the point evaluator rounds each of its results to nearest, and that
// rounding never reverses an order, so the bounds computed from the box's
// extremes and rounded the same way hold every point's result. Single values
// stay single values, which the whole powers and the exact decisions rely on.
inline TInterval Outward(double lo, double hi, int ulps = 0) {
    return {Down(lo, ulps), Up(hi, ulps)};
}

// The smallest interval holding the four values. A NaN among them (0 times
// an infinite bound) would slip through min and max, so it makes the whole
// result NaN, which Settle turns into everything.
inline TInterval Hull(double a, double b, double c, double d) {
    if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan};
    }
    return {std::min(std::min(a, b), std::min(c, d)), std::max(std::max(a, b), std::max(c, d))};
}

// Every product of a value of a by a value of b, as rounded to nearest: the
// extremes lie at the corners.
inline TInterval Product(const TInterval& a, const TInterval& b) {
    const TInterval hull = Hull(a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi);
    return Outward(hull.lo, hull.hi);
}

// a and b in order, moved outward by ulps; NaN if either is.
inline TInterval Ordered(double a, double b, int ulps = 0) {
    return Outward(std::isnan(b) ? b : std::min(a, b), std::isnan(b) ? b : std::max(a, b), ulps);
}

inline TInterval Join(const TInterval& a, const TInterval& b) {
    return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

// Whether the interval holds a point k * period + offset, for some whole k,
// counting a point within PeriodMargin of it.
inline bool ReachesPeriodic(const TInterval& v, long double offset, long double period) {
    const long double lo = static_cast<long double>(v.lo) - PeriodMargin;
    const long double hi = static_cast<long double>(v.hi) + PeriodMargin;
    const long double first = std::ceil((lo - offset) / period);
    return first * period + offset <= hi;
}

// The policy of one evaluation over a box: the values are intervals, each
// with whether some point may fault on the way to it. A row records in
// mayFault each fault some point could meet in the row itself, the domain
// tests with the point evaluator's very thresholds among them. The items are
// met in order, so a min or max item's choice is stored by counting them.
class TIntervalApply {
public:
    TIntervalApply(const TBox& box, const TFormulaVariables& params, std::vector<TChoice>* choices)
        : box_(box), params_(params), choices_(choices) {}

    TRegionValue Leaf(unsigned char code, double value) {
        ++item_;
        mayFault = false;
        const TInterval leaf = LeafValue(code, value);
        return {leaf, mayFault};
    }

    template <std::size_t Row>
    bool Binary(TRegionValue& left, const TRegionValue& right) {
        constexpr unsigned char Code = OperationAt<Row>.code;
        ++item_;
        mayFault = false;
        if constexpr (Code == MinCode || Code == MaxCode) {
            Choose(Code, left, right);
        }
        BinaryValue<Row>(left.value, right.value);
        left.mayFault = left.mayFault || right.mayFault || mayFault;
        return true;
    }

    template <std::size_t Row>
    bool Unary(TRegionValue& v) {
        ++item_;
        mayFault = false;
        UnaryValue<Row>(v.value);
        v.mayFault = v.mayFault || mayFault;
        return true;
    }

private:
    // Whether the row being applied may fault at some point.
    bool mayFault = false;

    // Which operand of a min or max item gives its value everywhere in the
    // box: one whose every value lies strictly on the chosen side of every
    // value of the other (so that no tie, not even 0 beside -0, is left to
    // the order rule), and only when the other cannot fault, as the formula
    // without it must fault exactly where the whole one does.
    void Choose(unsigned char code, const TRegionValue& left, const TRegionValue& right) {
        if (choices_ == nullptr) {
            return;
        }
        const bool leftBelow = left.value.hi < right.value.lo;
        const bool rightBelow = right.value.hi < left.value.lo;
        const bool takeLeft = code == MinCode ? leftBelow : rightBelow;
        const bool takeRight = code == MinCode ? rightBelow : leftBelow;
        TChoice choice = TChoice::Both;
        if (takeLeft && !right.mayFault) {
            choice = TChoice::First;
        } else if (takeRight && !left.mayFault) {
            choice = TChoice::Second;
        }
        (*choices_)[static_cast<std::size_t>(item_)] = choice;
    }

    TInterval LeafValue(unsigned char code, double value) {
        switch (code) {
        case '$':
            return {value, value};
        case 'X':
            return box_.x;
        case 'Y':
            return box_.y;
        case 'Z':
            return box_.z;
        case 'K':
            return {params_.K, params_.K};
        case 'N':
            return {params_.N, params_.N};
        case 'R':
            return {params_.R, params_.R};
        case 'S':
            return {params_.S, params_.S};
        case 'T':
            return {params_.T, params_.T};
        default:
            // No compiled form holds another code; the point evaluator calls
            // one malformed.
            mayFault = true;
            return Everything;
        }
    }

    template <std::size_t Row>
    void BinaryValue(TInterval& left, const TInterval& right) {
        constexpr unsigned char Code = OperationAt<Row>.code;
        if constexpr (Code == '+') {
            left = Outward(left.lo + right.lo, left.hi + right.hi);
        } else if constexpr (Code == '-') {
            left = Outward(left.lo - right.hi, left.hi - right.lo);
        } else if constexpr (Code == '*') {
            left = Product(left, right);
        } else if constexpr (Code == '/') {
            left = Quotient(left, right);
        } else if constexpr (Code == '^') {
            left = Power(left, right);
        } else if constexpr (Code == MinCode) {
            // The smaller of two values is one of them: no rounding.
            left = {std::min(left.lo, right.lo), std::min(left.hi, right.hi)};
        } else if constexpr (Code == MaxCode) {
            left = {std::max(left.lo, right.lo), std::max(left.hi, right.hi)};
        } else {
            static_assert(Code == '+', "every two-operand row needs its interval rule here");
        }
        Settle(left);
    }

    template <std::size_t Row>
    void UnaryValue(TInterval& v) {
        constexpr unsigned char Code = OperationAt<Row>.code;
        constexpr std::string_view Name = OperationAt<Row>.name;
        if constexpr (Code == NegCode) {
            v = {-v.hi, -v.lo};
        } else if constexpr (Name == "SIN") {
            v = Periodic(
                v, [](double a) { return std::sin(a); }, HalfPiL);
        } else if constexpr (Name == "COS") {
            v = Periodic(
                v, [](double a) { return std::cos(a); }, 0.0L);
        } else if constexpr (Name == "EXP") {
            v = Outward(std::exp(v.lo), std::exp(v.hi), LibraryUlps);
            v.lo = std::max(v.lo, 0.0);
        } else if constexpr (Name == "LN") {
            const TInterval allowed = Restrict(v, math::Epsilon, Infinity);
            v = Outward(std::log(allowed.lo), std::log(allowed.hi), LibraryUlps);
        } else if constexpr (Name == "ARCTAN") {
            v = Outward(std::atan(v.lo), std::atan(v.hi), LibraryUlps);
        } else if constexpr (Name == "TAN") {
            v = Tangent(v);
        } else if constexpr (Name == "SQR") {
            v = EvenSquare(v);
        } else if constexpr (Name == "SQRT") {
            const TInterval allowed = Restrict(v, 0.0, Infinity);
            v = Outward(std::sqrt(allowed.lo), std::sqrt(allowed.hi));
        } else if constexpr (Name == "ABS") {
            v = v.lo >= 0.0   ? v
                : v.hi <= 0.0 ? TInterval{-v.hi, -v.lo}
                              : TInterval{0.0, std::max(-v.lo, v.hi)};
        } else if constexpr (Name == "ARCSIN") {
            const TInterval allowed = Restrict(v, -1.0, 1.0);
            v = Outward(math::Arcsin(allowed.lo), math::Arcsin(allowed.hi), LibraryUlps);
        } else if constexpr (Name == "ARCCOS") {
            const TInterval allowed = Restrict(v, -1.0, 1.0);
            v = Outward(math::Arccos(allowed.hi), math::Arccos(allowed.lo), LibraryUlps);
        } else if constexpr (Name == "FA") {
            v = Factorial(v);
        } else {
            static_assert(Code == NegCode, "every one-operand row needs its interval rule here");
        }
        Settle(v);
    }

    static constexpr long double HalfPiL = 1.5707963267948966192313216916397514L;
    static constexpr long double PiL = 3.1415926535897932384626433832795029L;

    // A bound that is not finite is an overflow (or an invalid operation)
    // some point may raise; NaN bounds say nothing, so they become everything.
    void Settle(TInterval& v) {
        if (std::isnan(v.lo) || std::isnan(v.hi)) {
            v = Everything;
        }
        if (!std::isfinite(v.lo) || !std::isfinite(v.hi)) {
            mayFault = true;
        }
    }

    // The part of v from low to high, the points a domain test lets pass; a
    // point outside may fail it. With no such point at all the row has no
    // value to bound.
    TInterval Restrict(const TInterval& v, double low, double high) {
        if (v.lo < low || v.hi > high) {
            mayFault = true;
        }
        const TInterval allowed{std::max(v.lo, low), std::min(v.hi, high)};
        if (!(allowed.lo <= allowed.hi)) {
            return Nothing();
        }
        return allowed;
    }

    // No point passes: every point faults, so any interval bounds the
    // values of the others.
    TInterval Nothing() {
        mayFault = true;
        return Everything;
    }

    static TInterval EvenSquare(const TInterval& v) {
        const double low = v.lo * v.lo;
        const double high = v.hi * v.hi;
        if (v.lo >= 0.0 || v.hi <= 0.0) {
            return Ordered(low, high);
        }
        return {0.0, std::max(low, high)};
    }

    // a / b over the divisors that pass the test |b| >= epsilon: the
    // negative part and the positive part of b, each a range without 0.
    TInterval Quotient(const TInterval& a, const TInterval& b) {
        if (b.lo < math::Epsilon && b.hi > -math::Epsilon) {
            mayFault = true;
        }
        bool any = false;
        TInterval result{};
        const auto part = [&](double low, double high) {
            if (!(low <= high)) {
                return;
            }
            const TInterval q = Hull(a.lo / low, a.lo / high, a.hi / low, a.hi / high);
            result = any ? Join(result, q) : q;
            any = true;
        };
        part(b.lo, std::min(b.hi, -math::Epsilon));
        part(std::max(b.lo, math::Epsilon), b.hi);
        if (!any) {
            return Nothing();
        }
        return Outward(result.lo, result.hi);
    }

    // sin or cos: the values at the bounds, and 1 or -1 wherever the box
    // reaches a maximum (at peak + 2 k pi) or a minimum (peak + pi + 2 k pi).
    template <class TFunction>
    static TInterval Periodic(const TInterval& v, TFunction function, long double peak) {
        if (!(std::fabs(v.lo) <= LargestPeriodicArgument) ||
            !(std::fabs(v.hi) <= LargestPeriodicArgument) || v.hi - v.lo >= 2.0 * math::Pi) {
            return {-1.0, 1.0};
        }
        const double a = function(v.lo);
        const double b = function(v.hi);
        TInterval result = Ordered(a, b, LibraryUlps);
        if (ReachesPeriodic(v, peak, 2.0L * PiL)) {
            result.hi = 1.0;
        }
        if (ReachesPeriodic(v, peak + PiL, 2.0L * PiL)) {
            result.lo = -1.0;
        }
        return {std::max(result.lo, -1.0), std::min(result.hi, 1.0)};
    }

    // tan increases between its poles at pi/2 + k pi; a box that reaches one
    // may fail the test on the cosine there and holds values of any size.
    TInterval Tangent(const TInterval& v) {
        if (!(std::fabs(v.lo) <= LargestPeriodicArgument) ||
            !(std::fabs(v.hi) <= LargestPeriodicArgument) || v.hi - v.lo >= math::Pi ||
            ReachesPeriodic(v, HalfPiL, PiL)) {
            return Nothing();
        }
        double low = 0.0;
        double high = 0.0;
        if (!math::Tangent(v.lo, low) || !math::Tangent(v.hi, high)) {
            return Nothing();
        }
        return Outward(low, high, LibraryUlps);
    }

    // The accumulator of a whole power of magnitude at x, as the point
    // evaluator's loop computes it; a stop request while it runs leaves the
    // value unknown.
    double Accumulator(double x, std::uint32_t magnitude) {
        TMarkSuspect policy;
        const double accumulator = RepeatedMultiplication(policy, x, magnitude);
        if (policy.suspect) {
            mayFault = true;
        }
        return accumulator;
    }

    // The whole power x^magnitude over x, as the loop computes it: the loop's
    // value grows with x from 0 on (each product of non-negative factors
    // rounds the same way as a larger one or lower), and a negative x gives
    // the same magnitude with the sign of the power.
    TInterval WholePowerMagnitude(const TInterval& x, std::uint32_t magnitude) {
        if (magnitude == 0) {
            return {1.0, 1.0};
        }
        const double low = Accumulator(x.lo, magnitude);
        const double high = Accumulator(x.hi, magnitude);
        const bool even = magnitude % 2u == 0;
        if (x.lo >= 0.0 || !even) {
            return Ordered(low, high);
        }
        if (x.hi <= 0.0) {
            return Outward(high, low);
        }
        return {0.0, std::max(low, high)};
    }

    // x^n for one whole n: the loop, and for a negative n its reciprocal,
    // which faults where the accumulator may be 0 or infinite.
    TInterval WholePower(const TInterval& x, std::int32_t n) {
        const std::uint32_t magnitude =
            n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
        const TInterval accumulator = WholePowerMagnitude(x, magnitude);
        if (n >= 0) {
            return accumulator;
        }
        if ((accumulator.lo <= 0.0 && accumulator.hi >= 0.0) || !std::isfinite(accumulator.lo) ||
            !std::isfinite(accumulator.hi)) {
            return Nothing();
        }
        return Outward(1.0 / accumulator.hi, 1.0 / accumulator.lo);
    }

    // x^y for one y that is not whole: e^(y ln x) for x not below epsilon,
    // which rises with x for y > 0 and falls for y < 0.
    TInterval NonWholePower(const TInterval& x, double y) {
        const TInterval allowed = Restrict(x, math::Epsilon, Infinity);
        if (allowed.lo == -Infinity) {
            return allowed;
        }
        const double a = math::NonWholePower(allowed.lo, y);
        const double b = math::NonWholePower(allowed.hi, y);
        return Ordered(a, b, LibraryUlps);
    }

    // x^y over a range of exponents, for x not below epsilon: y ln x is
    // bilinear, so its extremes lie at the corners. Whole exponents are
    // computed by the loop, whose rounding errors add up to about |y| units
    // in the last place, so the bounds are widened by that much; near the
    // subnormal range or the top of the double range they are given up.
    TInterval PowerOverExponents(const TInterval& x, const TInterval& y) {
        const long double lnLow = std::log(static_cast<long double>(x.lo));
        const long double lnHigh = std::log(static_cast<long double>(x.hi));
        const long double yLow = static_cast<long double>(y.lo);
        const long double yHigh = static_cast<long double>(y.hi);
        const long double c1 = yLow * lnLow;
        const long double c2 = yLow * lnHigh;
        const long double c3 = yHigh * lnLow;
        const long double c4 = yHigh * lnHigh;
        const long double least = std::min(std::min(c1, c2), std::min(c3, c4));
        const long double most = std::max(std::max(c1, c2), std::max(c3, c4));
        const double steps = std::max(std::fabs(y.lo), std::fabs(y.hi)) + 8.0;
        const double relative = steps * std::ldexp(1.0, -52);
        double low = static_cast<double>(std::exp(least)) * (1.0 - relative);
        double high = static_cast<double>(std::exp(most)) * (1.0 + relative);
        if (low < TinyPower) {
            low = 0.0;
        }
        high = std::max(high, TinyPower);
        if (high > HugePower) {
            high = Infinity;
        }
        return Outward(low, high, LibraryUlps);
    }

    // The power rule (Power in expr/Operations.h) over a box: the exponent
    // rounds half to even into a 32-bit integer, whole exponents take the
    // loop, others need a base not below epsilon.
    TInterval Power(const TInterval& x, const TInterval& y) {
        if (!(y.lo >= math::MinExponent - 0.5) || !(y.hi <= math::MaxExponent + 0.5)) {
            // Some exponent may round out of range.
            mayFault = true;
        }
        if (y.lo == y.hi) {
            const double rounded = std::nearbyint(y.lo);
            if (!(rounded >= math::MinExponent && rounded <= math::MaxExponent)) {
                return Nothing();
            }
            if (rounded == y.lo) {
                return WholePower(x, static_cast<std::int32_t>(rounded));
            }
            return NonWholePower(x, y.lo);
        }
        // A range of exponents holds some that are not whole, so a base below
        // epsilon may fail; whole exponents of such bases give values of
        // either sign, which are not followed here.
        if (x.lo < math::Epsilon) {
            return Nothing();
        }
        if (y.lo < -0.5) {
            // A negative whole exponent divides 1 by the loop's accumulator
            // x^|n|, a fault where that reaches 0 or infinity.
            const TInterval accumulators = PowerOverExponents(x, {std::max(0.5, -y.hi), -y.lo});
            if (accumulators.lo == 0.0 || accumulators.hi == Infinity) {
                mayFault = true;
            }
        }
        return PowerOverExponents(x, y);
    }

    // FA: whole arguments from 0 on that fit a 32-bit integer; the product
    // grows with the argument.
    TInterval Factorial(const TInterval& v) {
        if (v.lo != v.hi || v.lo < 0.0 || v.lo != std::trunc(v.lo) ||
            !(v.hi < math::FactorialArgumentLimit)) {
            mayFault = true;
        }
        const double first = std::ceil(std::max(v.lo, 0.0));
        const double last = std::min(std::floor(v.hi), math::FactorialArgumentLimit - 1.0);
        if (!(first <= last)) {
            return Nothing();
        }
        // From 171! on every product is infinite.
        constexpr double Beyond = 171.0;
        TMarkSuspect policy;
        const double low =
            FactorialProduct(policy, static_cast<std::int32_t>(std::min(first, Beyond)));
        const double high =
            FactorialProduct(policy, static_cast<std::int32_t>(std::min(last, Beyond)));
        return Outward(low, high);
    }

    const TBox& box_;
    const TFormulaVariables& params_;
    std::vector<TChoice>* choices_;
    int item_ = -1; // the item being applied
};

} // namespace zeroset::interval
