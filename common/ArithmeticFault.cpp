/*
 * Turns a fault kind into its fixed text or a thrown TArithmeticFault, kept out of line so the
 * header's inline checks stay small.
 */
#include "ArithmeticFault.h"

#include <cmath>

namespace zeroset {

namespace {

// Indexed by TFaultKind.
constexpr const char* FaultTexts[] = {
    "Floating point division by zero",
    "Floating point overflow",
    "Invalid floating point operation",
};

} // namespace

std::string_view FaultText(TFaultKind kind) noexcept {
    return FaultTexts[static_cast<int>(kind)];
}

// The text is a string literal, so the pointer outlives the exception.
const char* TArithmeticFault::what() const noexcept {
    return FaultTexts[static_cast<int>(kind_)];
}

void RaiseFault(TFaultKind kind) {
    throw TArithmeticFault(kind);
}

void RaiseResultFault(double result, bool operandNaN, bool operandsFinite) {
    // An infinity or NaN passed on from an operand yields no kind, so this returns normally.
    if (const std::optional<TFaultKind> kind = FaultOfResult(result, operandNaN, operandsFinite)) {
        RaiseFault(*kind);
    }
}

void RaiseDivisionFault(double dividend) {
    // NaN equals nothing, so it needs its own test; -0.0 matches 0.0.
    if (dividend == 0.0 || std::isnan(dividend)) {
        throw TArithmeticFault(TFaultKind::InvalidOperation);
    }
    throw TArithmeticFault(TFaultKind::DivisionByZero);
}

} // namespace zeroset
