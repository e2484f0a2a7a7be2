#include "expr/IntervalGradient.h"

#include "expr/FormulaWalk.h"
#include "expr/IntervalRules.h"
#include "expr/Operations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

namespace zeroset {

namespace {

using interval::Everything;
using interval::Outward;
using interval::Product;

// An item over the box: its values and its N slopes (in x, y and z, or
// along a range of directions).
template <std::size_t N>
struct TIntervalDual {
    TRegionValue value;
    std::array<TInterval, N> d;
};

template <std::size_t N>
using TSeeds = std::array<std::array<TInterval, N>, 3>;

constexpr TInterval Zero{0.0, 0.0};
constexpr TInterval One{1.0, 1.0};

// The row of the operation with the given name or, with no name, code.
constexpr std::size_t RowOf(std::string_view name) {
    for (std::size_t row = 0; row < OperationCount; ++row) {
        if (OperationInfos[row].name == name) {
            return row;
        }
    }
    return OperationCount;
}

constexpr std::size_t SumRow = OperationIndex('+');
constexpr std::size_t QuotientRow = OperationIndex('/');
constexpr std::size_t PowerRow = OperationIndex('^');
constexpr std::size_t SinRow = RowOf("SIN");
constexpr std::size_t CosRow = RowOf("COS");
constexpr std::size_t SquareRow = RowOf("SQR");
static_assert(SinRow < OperationCount && CosRow < OperationCount && SquareRow < OperationCount);

bool IsZero(const TInterval& v) {
    return v.lo == 0.0 && v.hi == 0.0;
}

// A NaN bound says nothing: it becomes everything.
TInterval Settled(TInterval v) {
    return std::isnan(v.lo) || std::isnan(v.hi) ? Everything : v;
}

// slope * d, where a slope of exactly 0 stays 0 whatever the factor, as the
// point evaluator keeps it.
TInterval Chain(const TInterval& slope, const TInterval& d) {
    return IsZero(d) ? Zero : Settled(Product(slope, d));
}

TInterval Add(const TInterval& a, const TInterval& b) {
    return Settled(Outward(a.lo + b.lo, a.hi + b.hi));
}

TInterval Negated(const TInterval& v) {
    return {-v.hi, -v.lo};
}

// v grown by a part relative of its magnitude (at least some units in the
// last place) and a little more, for values the point evaluator computes
// another way than the interval rule follows.
TInterval Widened(const TInterval& v, double relative) {
    constexpr double Tiny = 1e-300;
    return Settled(Outward(v.lo - std::fabs(v.lo) * relative - Tiny,
                           v.hi + std::fabs(v.hi) * relative + Tiny, 1));
}

// The forward pass: x, y and z carry the slopes seeds gives them, each other
// leaf none, and each operation row combines its operands' slopes by the
// chain rule.
template <std::size_t N>
class TIntervalSlopeApply;

// The slopes of x, y and z in x, y and z.
constexpr TSeeds<3> AxisSeeds{{{One, Zero, Zero}, {Zero, One, Zero}, {Zero, Zero, One}}};

template <std::size_t N>
class TIntervalSlopeApply {
public:
    using TItem = TIntervalDual<N>;

    TIntervalSlopeApply(const TBox& box, const TFormulaVariables& params, const TSeeds<N>& seeds)
        : rules_(box, params, nullptr), seeds_(seeds) {}

    TItem Leaf(unsigned char code, double value) {
        TItem leaf{rules_.Leaf(code, value), {}};
        leaf.d.fill(Zero);
        if (code == 'X') {
            leaf.d = seeds_[0];
        } else if (code == 'Y') {
            leaf.d = seeds_[1];
        } else if (code == 'Z') {
            leaf.d = seeds_[2];
        }
        return leaf;
    }

    template <std::size_t Row>
    bool Binary(TItem& left, const TItem& right) {
        constexpr unsigned char Code = OperationAt<Row>.code;
        const TItem a = left;
        const TItem& b = right;
        (void)rules_.template Binary<Row>(left.value, b.value);
        const TInterval& r = left.value.value;
        const TInterval& x = a.value.value;
        const TInterval& y = b.value.value;
        if constexpr (Code == '+') {
            for (std::size_t k = 0; k < N; ++k) {
                left.d[k] = Add(a.d[k], b.d[k]);
            }
        } else if constexpr (Code == '-') {
            for (std::size_t k = 0; k < N; ++k) {
                left.d[k] = Add(a.d[k], Negated(b.d[k]));
            }
        } else if constexpr (Code == '*') {
            Combine(left, a, y, b, x);
        } else if constexpr (Code == '/') {
            // 1 / y and -r / y, over the divisors that pass the test.
            Combine(left, a, Apply<QuotientRow>(One, y), b, Negated(Apply<QuotientRow>(r, y)));
        } else if constexpr (Code == MinCode || Code == MaxCode) {
            // The slopes of the operand that gives the value everywhere, or of
            // either where the box holds both choices.
            const bool firstBelow = x.hi < y.lo;
            const bool secondBelow = y.hi < x.lo;
            const bool first = Code == MinCode ? firstBelow : secondBelow;
            const bool second = Code == MinCode ? secondBelow : firstBelow;
            if (first) {
                Combine(left, a, One, b, Zero);
            } else if (second) {
                Combine(left, a, Zero, b, One);
            } else {
                for (std::size_t k = 0; k < N; ++k) {
                    left.d[k] = interval::Join(a.d[k], b.d[k]);
                }
            }
        } else if constexpr (Code == '^') {
            Combine(left, a, PowerSlopeInBase(x, y), b, PowerSlopeInExponent(x, r, b));
        } else {
            static_assert(Code == '+', "every two-operand row needs its slope rule here");
        }
        return true;
    }

    template <std::size_t Row>
    bool Unary(TItem& v) {
        constexpr unsigned char Code = OperationAt<Row>.code;
        constexpr std::string_view Name = OperationAt<Row>.name;
        const TItem a = v;
        (void)rules_.template Unary<Row>(v.value);
        const TInterval& x = a.value.value;
        const TInterval& r = v.value.value;
        TInterval slope = Zero;
        if constexpr (Code == NegCode) {
            for (std::size_t k = 0; k < N; ++k) {
                v.d[k] = Negated(a.d[k]);
            }
            return true;
        } else if constexpr (Name == "SIN") {
            slope = Apply<CosRow>(x);
        } else if constexpr (Name == "COS") {
            slope = Negated(Apply<SinRow>(x));
        } else if constexpr (Name == "EXP") {
            slope = r;
        } else if constexpr (Name == "LN") {
            slope = Apply<QuotientRow>(One, x);
        } else if constexpr (Name == "ARCTAN") {
            slope = Apply<QuotientRow>(One, Apply<SumRow>(One, Apply<SquareRow>(x)));
        } else if constexpr (Name == "TAN") {
            slope = Apply<SumRow>(One, Apply<SquareRow>(r));
        } else if constexpr (Name == "SQR") {
            slope = Product({2.0, 2.0}, x);
        } else if constexpr (Name == "SQRT") {
            // 0.5 / r, unbounded where the root reaches 0.
            slope = r.lo > 0.0 ? Outward(0.5 / r.hi, 0.5 / r.lo) : Everything;
        } else if constexpr (Name == "ABS") {
            slope = x.lo > 0.0 ? One : x.hi < 0.0 ? TInterval{-1.0, -1.0} : TInterval{-1.0, 1.0};
        } else if constexpr (Name == "ARCSIN" || Name == "ARCCOS") {
            // +-1 / sqrt(1 - x^2), unbounded where |x| reaches 1.
            const TInterval square = Apply<SquareRow>(x);
            const TInterval rest = Outward(1.0 - square.hi, 1.0 - square.lo);
            slope = rest.lo > 0.0 ? Outward(1.0 / std::sqrt(rest.hi), 1.0 / std::sqrt(rest.lo))
                                  : Everything;
            if constexpr (Name == "ARCCOS") {
                slope = Negated(slope);
            }
        } else if constexpr (Name == "FA") {
            // A step function: flat at one whole argument, a jump across two.
            slope = x.lo == x.hi ? Zero : Everything;
        } else {
            static_assert(Code == NegCode, "every one-operand row needs its slope rule here");
        }
        slope = Settled(slope);
        Combine(v, a, slope);
        return true;
    }

private:
    // The interval rule of one row over operands that are not items.
    template <std::size_t Row>
    TInterval Apply(const TInterval& a, const TInterval& b) {
        TRegionValue left{a, false};
        (void)rules_.template Binary<Row>(left, {b, false});
        return left.value;
    }

    template <std::size_t Row>
    TInterval Apply(const TInterval& a) {
        TRegionValue v{a, false};
        (void)rules_.template Unary<Row>(v);
        return v.value;
    }

    static void Combine(TItem& r, const TItem& a, const TInterval& slopeA, const TItem& b,
                        const TInterval& slopeB) {
        for (std::size_t k = 0; k < N; ++k) {
            r.d[k] = Add(Chain(slopeA, a.d[k]), Chain(slopeB, b.d[k]));
        }
    }

    static void Combine(TItem& r, const TItem& a, const TInterval& slope) {
        for (std::size_t k = 0; k < N; ++k) {
            r.d[k] = Chain(slope, a.d[k]);
        }
    }

    // y x^(y-1), 0 at y = 0. The point evaluator takes x^(y-1) from the
    // library's pow, the interval rule follows the power operation's own
    // loop: the two differ by some units in the last place per factor.
    TInterval PowerSlopeInBase(const TInterval& x, const TInterval& y) {
        if (IsZero(y)) {
            return Zero;
        }
        const TInterval lower = Outward(y.lo - 1.0, y.hi - 1.0);
        // pow(x, 1) and pow(x, 2) are x and x * x exactly as rounded: their
        // rules need no widening (and squares and cubes are most powers).
        if (lower.lo == lower.hi && (lower.lo == 1.0 || lower.lo == 2.0)) {
            return Settled(Product(y, lower.lo == 1.0 ? x : Apply<SquareRow>(x)));
        }
        const double steps = std::fmax(std::fabs(lower.lo), std::fabs(lower.hi)) + 8.0;
        const TInterval power = Widened(Apply<PowerRow>(x, lower), steps * std::ldexp(1.0, -52));
        return Settled(Product(y, power));
    }

    // r ln x where x > 0, 0 where x <= 0 (whole exponents of a negative
    // base); only asked for when the exponent has a slope.
    static TInterval PowerSlopeInExponent(const TInterval& x, const TInterval& r,
                                          const TItem& exponent) {
        if (std::all_of(exponent.d.begin(), exponent.d.end(), IsZero)) {
            return Zero;
        }
        if (x.hi <= 0.0) {
            return Zero;
        }
        if (!(x.lo > 0.0)) {
            return Everything;
        }
        const TInterval log = Outward(std::log(x.lo), std::log(x.hi), interval::LibraryUlps);
        return Settled(Product(r, log));
    }

    interval::TIntervalApply rules_;
    const TSeeds<N>& seeds_;
};

// The walk with the given seeds; everything where the form is malformed.
template <std::size_t N>
TIntervalDual<N> WalkSlopes(const TCompiledFormula& compiled, const TBox& box,
                            const TFormulaVariables& params, const TSeeds<N>& seeds) {
    TIntervalSlopeApply<N> apply(box, params, seeds);
    TIntervalDual<N> result;
    if (WalkFormula(compiled, apply, result) != TWalkEnd::Value) {
        result.value = {Everything, true};
        result.d.fill(Everything);
    }
    return result;
}

} // namespace

TIntervalGradient EvaluateIntervalGradient(const TCompiledFormula& compiled, const TBox& box,
                                           const TFormulaVariables& params) {
    const TIntervalDual<3> result = WalkSlopes(compiled, box, params, AxisSeeds);
    return {result.value.value, result.value.mayFault, result.d[0], result.d[1], result.d[2]};
}

TIntervalSlope EvaluateIntervalSlope(const TCompiledFormula& compiled, const TBox& box,
                                     const TBox& directions, const TFormulaVariables& params) {
    const TSeeds<1> seeds{{{directions.x}, {directions.y}, {directions.z}}};
    const TIntervalDual<1> result = WalkSlopes(compiled, box, params, seeds);
    return {result.value.value, result.value.mayFault, result.d[0]};
}

} // namespace zeroset
