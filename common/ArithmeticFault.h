// The one typed fault for arithmetic that no test of the system's own catches
// beforehand: a division by zero, a result beyond the double range, or an
// invalid operation (such as a conversion to a 32-bit integer out of range).
//
// Core code detects these with explicit checks (never with signals or traps)
// and throws TArithmeticFault at the first operation that produces one; the
// Start command and the command line catch it and show its text.
#pragma once

#include <exception>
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

} // namespace zeroset
