// The one typed fault for arithmetic that no test of the system's own catches
// beforehand: a division by zero, a result beyond the double range, or an
// invalid operation (such as a conversion to a 32-bit integer out of range).
//
// Core code detects these with explicit checks (never with signals or traps)
// and throws TArithmeticFault at the first operation that produces one; the
// Start command and the command line catch it and show its text.
//
// The rule every check follows is written once, here: a result that is not
// finite is the fault IEEE arithmetic would flag for it, an overflow when it
// is infinite and an invalid operation when it is NaN, unless an operand
// already was (an infinity or NaN that merely passes through raises nothing).
// Checked applies it to one result; TCheckedOps and TPlainOps are the two
// ways of running one computation: checked at every step, or plain and
// verified afterwards, replaying it checked only when it came out non-finite.
#pragma once

#include <cmath>
#include <concepts>
#include <exception>
#include <optional>
#include <string_view>

namespace zeroset {

enum class TFaultKind {
    DivisionByZero,
    Overflow,
    InvalidOperation,
};

// "Floating point division by zero", "Floating point overflow",
// "Invalid floating point operation".
std::string_view FaultText(TFaultKind kind) noexcept;

class TArithmeticFault : public std::exception {
public:
    explicit TArithmeticFault(TFaultKind kind) noexcept : kind_(kind) {}

    TFaultKind Kind() const noexcept { return kind_; }
    const char* what() const noexcept override;

private:
    TFaultKind kind_;
};

[[noreturn]] void RaiseFault(TFaultKind kind);

// The fault that IEEE arithmetic signals for a / b when b is zero: 0/0 (or
// NaN/0) is invalid, anything else divided by zero is a division by zero.
[[noreturn]] void RaiseDivisionFault(double dividend);

// The rule itself: the fault that result stands for, or none when it is
// finite or an operand explains it (operandNaN: some operand is NaN;
// operandsFinite: every operand is finite).
inline std::optional<TFaultKind> FaultOfResult(double result, bool operandNaN,
                                               bool operandsFinite) noexcept {
    if (std::isnan(result)) {
        return operandNaN ? std::nullopt : std::optional(TFaultKind::InvalidOperation);
    }
    if (std::isinf(result)) {
        return operandsFinite ? std::optional(TFaultKind::Overflow) : std::nullopt;
    }
    return std::nullopt;
}

// The fault the rule finds in result, the value of an operation on operands,
// without raising it: for a path that must only know whether one is due.
template <std::same_as<double>... TOperands>
std::optional<TFaultKind> ResultFault(double result, TOperands... operands) noexcept {
    return FaultOfResult(result, (std::isnan(operands) || ...), (std::isfinite(operands) && ...));
}

// The slow half of Checked, for a result that is not finite: raises the fault
// FaultOfResult finds, or returns when there is none.
[[gnu::cold]] void RaiseResultFault(double result, bool operandNaN, bool operandsFinite);

// Returns result, the value of an operation on operands, or raises the fault
// the rule above finds in it. The test of a finite result is all the hot path
// pays.
template <std::same_as<double>... TOperands>
[[gnu::always_inline]] inline double Checked(double result, TOperands... operands) {
    if (!std::isfinite(result)) [[unlikely]] {
        RaiseResultFault(result, (std::isnan(operands) || ...), (std::isfinite(operands) && ...));
    }
    return result;
}

// Checked for a computation whose operands can never rightly be infinite or
// NaN (two sample values of the grid, which the sampling has checked): a
// result that is still not finite, because an operand was not, is an invalid
// operation.
template <std::same_as<double>... TOperands>
[[gnu::always_inline]] inline double CheckedFromFinite(double result, TOperands... operands) {
    if (!std::isfinite(result)) [[unlikely]] {
        RaiseResultFault(result, (std::isnan(operands) || ...), (std::isfinite(operands) && ...));
        RaiseFault(TFaultKind::InvalidOperation);
    }
    return result;
}

// Arithmetic that raises the first fault where it happens.
struct TCheckedOps {
    static double Add(double a, double b) { return Checked(a + b, a, b); }
    static double Sub(double a, double b) { return Checked(a - b, a, b); }
    static double Mul(double a, double b) { return Checked(a * b, a, b); }
    static double Div(double a, double b) {
        if (b == 0.0) {
            RaiseDivisionFault(a);
        }
        return Checked(a / b, a, b);
    }
    static double Sqrt(double a) { return Checked(std::sqrt(a), a); }
    static double Cos(double a) { return Checked(std::cos(a), a); }
    static double Sin(double a) { return Checked(std::sin(a), a); }
};

// Plain arithmetic for a hot path, the same operations as TCheckedOps.
// Infinity and NaN, once produced, survive every later +, - and * and every
// division in which they are the dividend; only a divisor can swallow them
// (x / inf = 0). So a computation whose outputs are finite and whose divisors
// are finite and nonzero had no fault; any other is replayed with
// TCheckedOps, which performs the same operations in the same order and so
// finds the first fault exactly.
struct TPlainOps {
    static double Add(double a, double b) { return a + b; }
    static double Sub(double a, double b) { return a - b; }
    static double Mul(double a, double b) { return a * b; }
    static double Div(double a, double b) { return a / b; }
};

// A divisor after which a plain computation needs no replay.
inline bool IsCleanDivisor(double d) {
    return std::isfinite(d) && d != 0.0;
}

} // namespace zeroset
