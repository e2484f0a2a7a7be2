#include "expr/FormulaEvaluator.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "expr/EvaluatorMath.h"
#include "expr/FormulaScanner.h"

#include <cmath>
#include <cstddef>

namespace zeroset {

namespace {

using math::Epsilon;
using math::FactorialArgumentLimit;
using math::MaxExponent;
using math::MinExponent;

// The slow half of the fault checks, reached only when a result is not
// finite. A result that IEEE arithmetic would flag is the fault: infinity
// from finite operands is an overflow, NaN from operands that are not NaN is
// an invalid operation. Infinities and NaNs that merely pass through (from an
// operand that already was one) raise nothing.
[[gnu::cold, gnu::noinline]] void ClassifyResult(double result, double a, double b) {
    if (std::isnan(result)) {
        if (!std::isnan(a) && !std::isnan(b)) {
            RaiseFault(TFaultKind::InvalidOperation);
        }
    } else if (std::isfinite(a) && std::isfinite(b)) {
        RaiseFault(TFaultKind::Overflow);
    }
}

// Returns result, or raises the arithmetic fault it stands for.
inline double Checked(double result, double a, double b = 0.0) {
    if (!std::isfinite(result)) [[unlikely]] {
        ClassifyResult(result, a, b);
    }
    return result;
}

// The tangent with its domain test; the quotient is checked like any result.
bool Tangent(double v, double& result) {
    double quotient = 0.0;
    if (!math::Tangent(v, quotient)) {
        return false;
    }
    result = Checked(quotient, v);
    return true;
}

// The power rule for base x and exponent y. Returns false at the domain fault
// of a non-whole exponent with a base below epsilon.
bool Power(double x, double y, double& result) {
    // Round half to even (the default rounding mode) into a 32-bit integer;
    // NaN and anything out of range fail the conversion.
    const double rounded = std::nearbyint(y);
    if (!(rounded >= MinExponent && rounded <= MaxExponent)) {
        RaiseFault(TFaultKind::InvalidOperation);
    }
    if (y == rounded) {
        result = IntegerPower(static_cast<std::int32_t>(rounded), x);
        return true;
    }
    if (x < Epsilon) {
        return false;
    }
    result = Checked(math::NonWholePower(x, y), x, y);
    return true;
}

// The end marker: exactly one value is the result; a surplus (two operands
// side by side, as in 2x) is malformed but still yields the top value; an
// empty stack has nothing to give.
double Finish(const double* stack, int count, TFormulaError& error) {
    if (count == 1) {
        return stack[0];
    }
    error = TFormulaError::MalformedExpression;
    return count > 1 ? stack[count - 1] : 0.0;
}

double Fail(TFormulaError kind, TFormulaError& error) {
    error = kind;
    return 0.0;
}

} // namespace

double EvaluateFormula(const TCompiledFormula& compiled, const TFormulaVariables& vars,
                       TFormulaError& error) {
    if (IsCompileError(error)) {
        return 0.0;
    }
    error = TFormulaError::None;

    // Each item pushes at most one value, so the stack can never be deeper
    // than the form is long. Operands are checked to be present before they
    // are read: a missing one (x+, a lone -, sin()) is a malformed expression.
    double stack[MaxFormulaItems];
    int count = 0;

    for (const TFormulaItem& item : compiled.items) {
        switch (item.code) {
        case '$':
            stack[count++] = item.value;
            continue;
        case 'X':
            stack[count++] = vars.X;
            continue;
        case 'Y':
            stack[count++] = vars.Y;
            continue;
        case 'Z':
            stack[count++] = vars.Z;
            continue;
        case 'K':
            stack[count++] = vars.K;
            continue;
        case 'N':
            stack[count++] = vars.N;
            continue;
        case 'R':
            stack[count++] = vars.R;
            continue;
        case 'S':
            stack[count++] = vars.S;
            continue;
        case 'T':
            stack[count++] = vars.T;
            continue;

        case '+': {
            if (count < 2) {
                return Fail(TFormulaError::MalformedExpression, error);
            }
            const double right = stack[--count];
            double& left = stack[count - 1];
            left = Checked(left + right, left, right);
            continue;
        }
        case '-': {
            if (count < 2) {
                return Fail(TFormulaError::MalformedExpression, error);
            }
            const double right = stack[--count];
            double& left = stack[count - 1];
            left = Checked(left - right, left, right);
            continue;
        }
        case '*': {
            if (count < 2) {
                return Fail(TFormulaError::MalformedExpression, error);
            }
            const double right = stack[--count];
            double& left = stack[count - 1];
            left = Checked(left * right, left, right);
            continue;
        }
        case '/': {
            if (count < 2) {
                return Fail(TFormulaError::MalformedExpression, error);
            }
            const double right = stack[--count];
            double& left = stack[count - 1];
            if (std::fabs(right) < Epsilon) {
                return Fail(TFormulaError::DivisionByZero, error);
            }
            left = Checked(left / right, left, right);
            continue;
        }
        case '^': {
            if (count < 2) {
                return Fail(TFormulaError::MalformedExpression, error);
            }
            const double exponent = stack[--count];
            double& base = stack[count - 1];
            if (!Power(base, exponent, base)) {
                return Fail(TFormulaError::InvalidPowerBase, error);
            }
            continue;
        }

        case NegCode:
        case SinCode:
        case CosCode:
        case ExpCode:
        case LnCode:
        case ArctanCode:
        case TanCode:
        case SqrCode:
        case SqrtCode:
        case AbsCode:
        case ArcsinCode:
        case ArccosCode:
        case FaCode: {
            if (count < 1) {
                return Fail(TFormulaError::MalformedExpression, error);
            }
            double& v = stack[count - 1];
            switch (item.code) {
            case NegCode:
                v = -v;
                continue;
            case SinCode:
                v = Checked(std::sin(v), v);
                continue;
            case CosCode:
                v = Checked(std::cos(v), v);
                continue;
            case ExpCode:
                v = Checked(std::exp(v), v);
                continue;
            case LnCode:
                if (v < Epsilon) {
                    return Fail(TFormulaError::InvalidLogArgument, error);
                }
                v = Checked(std::log(v), v);
                continue;
            case ArctanCode:
                v = std::atan(v);
                continue;
            case TanCode:
                if (!Tangent(v, v)) {
                    return Fail(TFormulaError::UndefinedTangent, error);
                }
                continue;
            case SqrCode:
                v = Checked(v * v, v);
                continue;
            case SqrtCode:
                if (v < 0.0) {
                    return Fail(TFormulaError::NegativeRoot, error);
                }
                v = std::sqrt(v);
                continue;
            case AbsCode:
                v = std::fabs(v);
                continue;
            case ArcsinCode:
                if (v < -1.0 || v > 1.0) {
                    return Fail(TFormulaError::InvalidArcsin, error);
                }
                v = math::Arcsin(v);
                continue;
            case ArccosCode:
                if (v < -1.0 || v > 1.0) {
                    return Fail(TFormulaError::InvalidArccos, error);
                }
                v = math::Arccos(v);
                continue;
            default: // FaCode
                if (v < 0.0 || v != std::trunc(v)) {
                    return Fail(TFormulaError::InvalidFactorial, error);
                }
                if (v >= FactorialArgumentLimit) {
                    RaiseFault(TFaultKind::InvalidOperation);
                }
                v = Factorial(static_cast<std::int32_t>(v));
                continue;
            }
        }

        case EndMarker:
            return Finish(stack, count, error);
        default:
            // No compiled form holds another code.
            return Fail(TFormulaError::MalformedExpression, error);
        }
    }
    // Only a form built by hand can fill all 256 slots without an end marker.
    return Finish(stack, count, error);
}

double IntegerPower(std::int32_t n, double x) {
    // The magnitude of n, which for the most negative n needs the unsigned type.
    std::uint32_t remaining =
        n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    double accumulator = 1.0;
    while (remaining != 0) {
        const double product = accumulator * x;
        --remaining;
        // A base that never settles takes one product per unit of n: look
        // for a stop request every 2^20 of them.
        if ((remaining & 0xFFFFFu) == 0) {
            ThrowIfStopRequested();
        }
        if (!std::isfinite(product) || std::fabs(product) == std::fabs(accumulator)) [[unlikely]] {
            if (!std::isfinite(product)) {
                ClassifyResult(product, accumulator, x);
            }
            if (std::isnan(product)) {
                accumulator = product;
                break;
            }
            if (std::fabs(product) == std::fabs(accumulator)) {
                // Settled: the magnitude can no longer change, since every
                // further product rounds the same magnitude the same way (0,
                // x = ±1, a tiny accumulator that x no longer moves, an
                // infinite base). Only the sign still follows the plain loop,
                // flipping once per remaining product when x is negative.
                const bool flip = std::signbit(x) && (remaining % 2u) == 1u;
                accumulator = flip ? -product : product;
                break;
            }
        }
        accumulator = product;
    }
    if (n >= 0) {
        return accumulator;
    }
    if (accumulator == 0.0) {
        RaiseDivisionFault(1.0);
    }
    return Checked(1.0 / accumulator, 1.0, accumulator);
}

double Factorial(std::int32_t n) {
    // Doubles hold every factorial exactly up to 22!, well past the 12! that
    // a 32-bit integer could; from 171! on the product leaves the double range,
    // which ends the loop long before a large n could make it slow.
    double product = 1.0;
    for (std::int32_t k = 2; k <= n; ++k) {
        product = Checked(product * static_cast<double>(k), product);
    }
    return product;
}

namespace math {

bool Tangent(double v, double& result) noexcept {
    const long double x = static_cast<long double>(v);
    const long double cosine = std::cos(x);
    // The domain test looks at the cosine actually used for the quotient.
    if (std::fabs(cosine) < static_cast<long double>(Epsilon)) {
        return false;
    }
    result = static_cast<double>(std::sin(x) / cosine);
    return true;
}

namespace {

// arctan(v / sqrt(1 - v*v)) at extended precision, rounded once; only for
// -1 < v < 1, where the root is never zero.
long double ArcsinInterior(double v) noexcept {
    const long double x = static_cast<long double>(v);
    return std::atan(x / std::sqrt(1.0L - x * x));
}

} // namespace

double Arcsin(double v) noexcept {
    return v == 1.0 ? HalfPi : v == -1.0 ? -HalfPi : static_cast<double>(ArcsinInterior(v));
}

double Arccos(double v) noexcept {
    return v == 1.0    ? 0.0
           : v == -1.0 ? Pi
                       : static_cast<double>(static_cast<long double>(HalfPi) - ArcsinInterior(v));
}

double NonWholePower(double x, double y) noexcept {
    const long double exponent =
        static_cast<long double>(y) * std::log(static_cast<long double>(x));
    return static_cast<double>(std::exp(exponent));
}

} // namespace math

} // namespace zeroset
