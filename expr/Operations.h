// The built-in operations of the formula language: the five operators,
// negation, the twelve functions of one operand and min and max, one row each
// in Operations below. Every
// part of the engine reads that table: the scanner takes the names (and from
// them the letters a formula may hold), the compiler the codes and arities,
// and both evaluators the domain test, its error and the value.
//
// A row's value is written once, as a function template over a policy, and
// each evaluator runs it under its own:
//   TRaiseFaults  the node-by-node evaluator (EvaluateFormula): a failed
//                 domain test becomes the row's error, an arithmetic fault is
//                 raised as TArithmeticFault where it happens;
//   TMarkSuspect  the row evaluator (TBatchEvaluator): anything that could be
//                 an error or a fault marks the point suspect, and the caller
//                 replays it node by node, which finds the exact first one.
// Both run the very same operations on the same values, so they give the
// same bits. The evaluators over other values take each row by its code: the
// gradient (expr/GradientEvaluator.cpp) runs the row's value under the raising
// policy and adds the row's derivative, the interval evaluator
// (expr/IntervalEvaluator.cpp) has an interval rule per row; both refuse to
// compile while a row lacks its rule. Adding a built-in is one more row, its
// interval rule and derivative (and their tests).
//
// What a row's value may ask of its policy:
//   Domain(ok)          the row's domain test; false is the row's error. The
//                       value is still computed (so that the row evaluator's
//                       lane loops need no branch), and then discarded.
//   Result(r, operands) a result, under the fault rule of Checked.
//   Guard(v)            an operand whose infinity or NaN could vanish from the
//                       result (x/inf is 0, exp(-inf) is 0, arctan(inf) is
//                       pi/2, inf^0 is 1). The raising policy has nothing to do
//                       there, as every infinity was checked where it was
//                       made; the marking one, which checks only such places
//                       and the final value, marks it.
//   Convert(ok)         a conversion to a 32-bit integer; false is out of
//                       range, an invalid operation.
//   DivisionFault(a)    a division of a by an exact zero.
//   KeepGoing()         asked now and then by a long loop: false to leave it,
//                       after the policy has dealt with the stop request.
#pragma once

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "expr/FormulaError.h"
#include "expr/RepeatedProduct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace zeroset {

namespace math {

// Epsilon, the ε of the formula language: the threshold of the domain tests
// on divisors, logarithm arguments, power bases and the cosine in the
// tangent. "Below epsilon" is a strict comparison with the double nearest
// 1e-15, so that double itself passes.
inline constexpr double Epsilon = 1e-15;

inline constexpr double HalfPi = std::numbers::pi / 2.0;
inline constexpr double Pi = std::numbers::pi;
// The largest finite double: a magnitude above it is infinite (or NaN).
inline constexpr double Largest = std::numeric_limits<double>::max();

// The range a power's exponent must round into: a 32-bit signed integer.
inline constexpr double MinExponent = -2147483648.0;
inline constexpr double MaxExponent = 2147483647.0;
// The first factorial argument that a 32-bit signed integer cannot hold.
inline constexpr double FactorialArgumentLimit = 2147483648.0;

// A whole power's loop asks whether to go on after each stretch of this many
// products (a few milliseconds of them), and never for exponents up to it.
inline constexpr std::uint32_t StopPollInterval = std::uint32_t{1} << 20;

// The functions carried at extended precision, compiled once (in
// Operations.cpp) so that both evaluators call the very same code.

// Sine over cosine of v, both at extended precision, rounded once into
// result. False, with result untouched, when the magnitude of the cosine is
// below epsilon.
bool Tangent(double v, double& result) noexcept;

// The arc sine and arc cosine of v for -1 <= v <= 1 (the exact end points give
// the doubles nearest -pi/2, pi/2, pi and 0).
double Arcsin(double v) noexcept;
double Arccos(double v) noexcept;

// e^(y ln x) with the product and the logarithm at extended precision, rounded
// once; for x not below epsilon. Not checked: may be infinite.
double NonWholePower(double x, double y) noexcept;

} // namespace math

// The node-by-node policy: errors and faults exactly where they happen. A
// fresh one is used for each item.
struct TRaiseFaults {
    bool domainFailed = false;

    bool Domain(bool ok) {
        domainFailed = domainFailed || !ok;
        return ok;
    }
    // A value computed after a failed domain test is discarded unchecked.
    template <std::same_as<double>... TOperands>
    [[gnu::always_inline]] double Result(double result, TOperands... operands) const {
        return domainFailed ? result : Checked(result, operands...);
    }
    static bool Guard(double) { return true; }
    static bool Convert(bool ok) {
        if (!ok) {
            RaiseFault(TFaultKind::InvalidOperation);
        }
        return true;
    }
    [[noreturn]] static void DivisionFault(double dividend) { RaiseDivisionFault(dividend); }
    // A stop request leaves by TJobStopped.
    static bool KeepGoing() {
        ThrowIfStopRequested();
        return true;
    }
};

// The row evaluator's policy: a flag per point and nothing raised. Results
// are not checked one by one: an infinity or NaN, once made, passes through
// every operation as another one or fails a domain test, unless it meets a
// Guard; the row evaluator checks the final value.
struct TMarkSuspect {
    bool suspect = false;

    // Marks with "|", which leaves no branch in the lane loops.
    bool Domain(bool ok) {
        suspect |= !ok;
        return ok;
    }
    template <std::same_as<double>... TOperands>
    [[gnu::always_inline]] static double Result(double result, TOperands...) {
        return result;
    }
    bool Guard(double v) {
        // Written so that NaN is caught too.
        const bool finite = std::fabs(v) <= math::Largest;
        suspect |= !finite;
        return finite;
    }
    bool Convert(bool ok) { return Domain(ok); }
    void DivisionFault(double) { suspect = true; }
    // A stop request marks the point, so that its replay meets it again and
    // leaves by TJobStopped.
    bool KeepGoing() { return Domain(!StopRequested()); }
};

// The loop of a whole power: the accumulator multiplied by x, rounded after
// each product, until remaining (counted down) reaches end. Leaves early, with
// remaining at 0 and the value the full loop would give, once the accumulator
// can no longer change its magnitude (0, x = +-1, a tiny accumulator that x no
// longer moves, an infinite one) or is NaN.
template <class TPolicy>
[[gnu::always_inline]] inline void MultiplyRepeatedly(TPolicy& policy, double x,
                                                      double& accumulator, std::uint32_t& remaining,
                                                      std::uint32_t end) {
    while (remaining != end) {
        const double product = accumulator * x;
        --remaining;
        if (!std::isfinite(product) || std::fabs(product) == std::fabs(accumulator)) [[unlikely]] {
            (void)policy.Result(product, accumulator, x);
            if (std::isnan(product)) {
                accumulator = product;
                remaining = 0;
                return;
            }
            if (std::fabs(product) == std::fabs(accumulator)) {
                // Settled: every further product rounds the same magnitude
                // the same way. Only the sign still follows the plain loop,
                // flipping once per remaining product when x is negative.
                const bool flip = std::signbit(x) && (remaining % 2u) == 1u;
                accumulator = flip ? -product : product;
                remaining = 0;
                return;
            }
        }
        accumulator = product;
    }
}

// A loop of more than StopPollInterval products. Runs of identical steps (a
// base close to 1 moves the accumulator by the same number of units in the
// last place for many products in a row) are taken at once by
// AdvanceRepeatedProduct, which leaves at least one product, and always the
// first one that is not ordinary, to the plain loop; where it finds no run to
// take, the plain loop goes on for a stretch of StopPollInterval products.
// Between two passes the policy is asked whether to go on.
template <class TPolicy>
[[gnu::noinline]] double LongRepeatedMultiplication(TPolicy& policy, double x,
                                                    std::uint32_t magnitude) {
    double accumulator = 1.0;
    std::uint32_t remaining = magnitude;
    while (remaining != 0) {
        const std::uint32_t before = remaining;
        AdvanceRepeatedProduct(accumulator, x, remaining);
        const std::uint32_t stretch =
            remaining == before ? std::min(remaining, math::StopPollInterval) : 1u;
        MultiplyRepeatedly(policy, x, accumulator, remaining, remaining - stretch);
        if (remaining != 0 && !policy.KeepGoing()) {
            return accumulator;
        }
    }
    return accumulator;
}

// 1 multiplied magnitude times by x: x to the whole power magnitude, exactly
// as the plain loop gives it, and fast for huge exponents of every base whose
// powers settle (reach 0, a fixed subnormal, magnitude 1 or infinity). Other
// bases (0.9999999999999999) take one product per unit of the exponent; such
// a loop asks the policy whether to go on every StopPollInterval products.
template <class TPolicy>
double RepeatedMultiplication(TPolicy& policy, double x, std::uint32_t magnitude) {
    if (magnitude > math::StopPollInterval) [[unlikely]] {
        return LongRepeatedMultiplication(policy, x, magnitude);
    }
    double accumulator = 1.0;
    std::uint32_t remaining = magnitude;
    MultiplyRepeatedly(policy, x, accumulator, remaining, 0);
    return accumulator;
}

// IntegerPower: x to the whole power n, the repeated multiplication above,
// and for a negative n 1 divided by its result. Every base is allowed;
// overflow is a fault, and so is a zero accumulator for a negative n (a
// division by zero).
template <class TPolicy>
double IntegerPower(TPolicy& policy, std::int32_t n, double x) {
    // The magnitude of n, which for the most negative n needs the unsigned type.
    const std::uint32_t magnitude =
        n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    const double accumulator = RepeatedMultiplication(policy, x, magnitude);
    if (n >= 0) {
        return accumulator;
    }
    if (accumulator == 0.0) {
        policy.DivisionFault(1.0);
        return 0.0;
    }
    // An overflowed accumulator would vanish in the reciprocal.
    policy.Guard(accumulator);
    return policy.Result(1.0 / accumulator, 1.0, accumulator);
}

// The power rule for base x and exponent y: y rounds half to even into a
// 32-bit integer (out of range, NaN included, is an invalid operation); a
// whole y is IntegerPower, any other needs a base not below epsilon and is
// e^(y ln x).
template <class TPolicy>
double Power(TPolicy& policy, double x, double y) {
    if (!policy.Guard(x)) {
        return 0.0;
    }
    // nearbyint rounds in the default mode: half to even.
    const double rounded = std::nearbyint(y);
    if (!policy.Convert(rounded >= math::MinExponent && rounded <= math::MaxExponent)) {
        return 0.0;
    }
    if (y == rounded) {
        return IntegerPower(policy, static_cast<std::int32_t>(rounded), x);
    }
    if (!policy.Domain(!(x < math::Epsilon))) {
        return 0.0;
    }
    return policy.Result(math::NonWholePower(x, y), x, y);
}

// n! as the product 1 * 2 * ... * n of doubles (exact up to 22!, well past the
// 12! a 32-bit integer could hold), 1 for n < 2. From 171! on the product
// leaves the double range, which ends the loop long before a large n could
// make it slow.
template <class TPolicy>
double FactorialProduct(TPolicy& policy, std::int32_t n) {
    double product = 1.0;
    for (std::int32_t k = 2; k <= n; ++k) {
        product = policy.Result(product * static_cast<double>(k), product);
        if (std::isinf(product)) {
            break; // every further factor keeps it infinite
        }
    }
    return product;
}

// FA of v: a whole v >= 0 (else the domain error) that fits a 32-bit integer
// (else an invalid operation).
template <class TPolicy>
double FactorialOf(TPolicy& policy, double v) {
    if (!policy.Domain(!(v < 0.0 || v != std::trunc(v)))) {
        return 0.0;
    }
    if (!policy.Convert(v < math::FactorialArgumentLimit)) {
        return 0.0;
    }
    return FactorialProduct(policy, static_cast<std::int32_t>(v));
}

// The token code of negation; the twelve function codes follow it without a
// gap (checked below), so that "negation or a function" is one range.
inline constexpr unsigned char NegCode = 0xC7;
// The codes of min and max, the functions of an argument list separated by
// ";": outside that range.
inline constexpr unsigned char MinCode = 0xE0;
inline constexpr unsigned char MaxCode = 0xE1;
// What separates the arguments of min and max (the comma is the decimal
// comma).
inline constexpr char ArgumentSeparator = ';';

// One row: the code of its items (an operator's own character), the name
// that stands for it in a formula (functions only), how many operands it
// takes, the error its domain test reports, and its value.
template <class TValue>
struct TOperation {
    unsigned char code;
    std::string_view name;
    int arity;
    TFormulaError error;
    TValue value;
};

template <class TValue>
TOperation(unsigned char, std::string_view, int, TFormulaError, TValue) -> TOperation<TValue>;

// Operations: the built-ins, the operators first, then negation and the
// functions in the order of their codes.
//   code, name, arity, error of the domain test, value
inline constexpr std::tuple Operations{
    TOperation{'+', "", 2, TFormulaError::None,
               [](auto& p, double a, double b) { return p.Result(a + b, a, b); }},
    TOperation{'-', "", 2, TFormulaError::None,
               [](auto& p, double a, double b) { return p.Result(a - b, a, b); }},
    TOperation{'*', "", 2, TFormulaError::None,
               [](auto& p, double a, double b) { return p.Result(a * b, a, b); }},
    TOperation{'/', "", 2, TFormulaError::DivisionByZero,
               [](auto& p, double a, double b) {
                   p.Domain(!(std::fabs(b) < math::Epsilon));
                   p.Guard(b);
                   return p.Result(a / b, a, b);
               }},
    TOperation{'^', "", 2, TFormulaError::InvalidPowerBase,
               [](auto& p, double x, double y) { return Power(p, x, y); }},
    TOperation{NegCode, "", 1, TFormulaError::None,
               [](auto& p, double v) { return p.Result(-v, v); }},
    TOperation{0xC8, "SIN", 1, TFormulaError::None,
               [](auto& p, double v) { return p.Result(std::sin(v), v); }},
    TOperation{0xC9, "COS", 1, TFormulaError::None,
               [](auto& p, double v) { return p.Result(std::cos(v), v); }},
    TOperation{0xCA, "EXP", 1, TFormulaError::None,
               [](auto& p, double v) {
                   p.Guard(v);
                   return p.Result(std::exp(v), v);
               }},
    TOperation{0xCB, "LN", 1, TFormulaError::InvalidLogArgument,
               [](auto& p, double v) {
                   p.Domain(!(v < math::Epsilon));
                   return p.Result(std::log(v), v);
               }},
    TOperation{0xCC, "ARCTAN", 1, TFormulaError::None,
               [](auto& p, double v) {
                   p.Guard(v);
                   return p.Result(std::atan(v), v);
               }},
    TOperation{0xCD, "TAN", 1, TFormulaError::UndefinedTangent,
               [](auto& p, double v) {
                   double quotient = 0.0;
                   p.Domain(math::Tangent(v, quotient));
                   return p.Result(quotient, v);
               }},
    TOperation{0xCE, "SQR", 1, TFormulaError::None,
               [](auto& p, double v) { return p.Result(v * v, v); }},
    TOperation{0xCF, "SQRT", 1, TFormulaError::NegativeRoot,
               [](auto& p, double v) {
                   p.Domain(!(v < 0.0));
                   return p.Result(std::sqrt(v), v);
               }},
    TOperation{0xD0, "ABS", 1, TFormulaError::None,
               [](auto& p, double v) { return p.Result(std::fabs(v), v); }},
    TOperation{0xD1, "ARCSIN", 1, TFormulaError::InvalidArcsin,
               [](auto& p, double v) {
                   p.Domain(!(v < -1.0 || v > 1.0));
                   return p.Result(math::Arcsin(v), v);
               }},
    TOperation{0xD2, "ARCCOS", 1, TFormulaError::InvalidArccos,
               [](auto& p, double v) {
                   p.Domain(!(v < -1.0 || v > 1.0));
                   return p.Result(math::Arccos(v), v);
               }},
    TOperation{0xD3, "FA", 1, TFormulaError::InvalidFactorial,
               [](auto& p, double v) { return FactorialOf(p, v); }},
    // The functions of an argument list, min(a;b;c) compiled as
    // min(min(a;b);c). Their codes lie above the one-operand functions, which
    // the parts that test "negation or a function of one operand" by range
    // rely on. Of two equal operands (0 and -0 among them) the first is the
    // result. An infinity would vanish beside a finite operand, so both are
    // guarded.
    TOperation{MinCode, "MIN", 2, TFormulaError::None,
               [](auto& p, double a, double b) {
                   p.Guard(a);
                   p.Guard(b);
                   return p.Result(b < a ? b : a, a, b);
               }},
    TOperation{MaxCode, "MAX", 2, TFormulaError::None,
               [](auto& p, double a, double b) {
                   p.Guard(a);
                   p.Guard(b);
                   return p.Result(a < b ? b : a, a, b);
               }},
};

inline constexpr std::size_t OperationCount = std::tuple_size_v<decltype(Operations)>;

// Row Index of the table.
template <std::size_t Index>
inline constexpr const auto& OperationAt = std::get<Index>(Operations);

// A row without its value, for the parts that only look codes up.
struct TOperationInfo {
    unsigned char code = 0;
    std::string_view name;
    int arity = 0;
    TFormulaError error = TFormulaError::None;
};

inline constexpr std::array<TOperationInfo, OperationCount> OperationInfos = std::apply(
    [](const auto&... row) {
        return std::array<TOperationInfo, OperationCount>{
            TOperationInfo{row.code, row.name, row.arity, row.error}...};
    },
    Operations);

namespace detail {

inline constexpr int NoOperation = -1;

// The row of each code, or NoOperation.
inline constexpr std::array<int, 256> OperationIndexByCode = [] {
    std::array<int, 256> index{};
    index.fill(NoOperation);
    for (std::size_t row = 0; row < OperationCount; ++row) {
        index[OperationInfos[row].code] = static_cast<int>(row);
    }
    return index;
}();

template <class TValue>
constexpr bool ValueTakesArity(int arity) {
    if (arity == 2) {
        return std::is_invocable_r_v<double, TValue, TRaiseFaults&, double, double> &&
               std::is_invocable_r_v<double, TValue, TMarkSuspect&, double, double>;
    }
    return arity == 1 && std::is_invocable_r_v<double, TValue, TRaiseFaults&, double> &&
           std::is_invocable_r_v<double, TValue, TMarkSuspect&, double>;
}

constexpr bool CodesAreDistinct() {
    for (std::size_t a = 0; a < OperationCount; ++a) {
        for (std::size_t b = a + 1; b < OperationCount; ++b) {
            if (OperationInfos[a].code == OperationInfos[b].code) {
                return false;
            }
        }
    }
    return true;
}

// Negation, then the named functions of one operand at the next codes in
// table order: the compiler and the token string rely on the range NegCode ..
// last function. The named functions of two operands (an argument list) come
// after them, at codes above that range.
constexpr bool FunctionCodesFollowNegation() {
    unsigned char next = NegCode;
    bool negationSeen = false;
    bool listSeen = false;
    for (const TOperationInfo& row : OperationInfos) {
        if (row.code == NegCode) {
            negationSeen = row.arity == 1 && row.name.empty();
        } else if (!row.name.empty() && row.arity == 2) {
            listSeen = true;
            if (row.code <= next + 1) {
                return false;
            }
        } else if (!row.name.empty()) {
            if (!negationSeen || listSeen || row.arity != 1 || row.code != ++next) {
                return false;
            }
        }
    }
    return negationSeen;
}

} // namespace detail

static_assert(std::apply(
                  [](const auto&... row) {
                      return (detail::ValueTakesArity<decltype(row.value)>(row.arity) && ...);
                  },
                  Operations),
              "each row's value takes as many operands as its arity says");
static_assert(detail::CodesAreDistinct(), "one row per code");
static_assert(detail::FunctionCodesFollowNegation(),
              "the function codes follow NegCode without a gap");

// The row of code, or null when no operation has that code.
constexpr const TOperationInfo* FindOperation(unsigned char code) {
    const int row = detail::OperationIndexByCode[code];
    return row == detail::NoOperation ? nullptr : &OperationInfos[static_cast<std::size_t>(row)];
}

// The index of code's row; only for a code FindOperation knows.
constexpr std::size_t OperationIndex(unsigned char code) {
    return static_cast<std::size_t>(detail::OperationIndexByCode[code]);
}

// A function: an operation that has a name.
constexpr bool IsFunctionCode(unsigned char code) {
    const TOperationInfo* const row = FindOperation(code);
    return row != nullptr && !row->name.empty();
}

// A function of an argument list (min, max): a name and two operands.
constexpr bool IsListFunctionCode(unsigned char code) {
    const TOperationInfo* const row = FindOperation(code);
    return row != nullptr && !row->name.empty() && row->arity == 2;
}

} // namespace zeroset
