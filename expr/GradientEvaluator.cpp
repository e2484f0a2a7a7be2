#include "expr/GradientEvaluator.h"

#include "expr/FormulaWalk.h"
#include "expr/Operations.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace zeroset {

namespace {

// A value and its three partial derivatives, carried forward together.
struct TDual {
    double value = 0.0;
    double dx = 0.0;
    double dy = 0.0;
    double dz = 0.0;
};

// slope * d, where a derivative of exactly 0 stays 0 whatever the slope (an
// operand that does not depend on x must not turn an infinite slope into
// NaN).
double Chain(double slope, double d) {
    return d == 0.0 ? 0.0 : slope * d;
}

// The derivatives of r = f(a, b) from the partial slopes of f.
void Combine(TDual& r, const TDual& a, double slopeA, const TDual& b, double slopeB) {
    r.dx = Chain(slopeA, a.dx) + Chain(slopeB, b.dx);
    r.dy = Chain(slopeA, a.dy) + Chain(slopeB, b.dy);
    r.dz = Chain(slopeA, a.dz) + Chain(slopeB, b.dz);
}

void Combine(TDual& r, const TDual& a, double slope) {
    r.dx = Chain(slope, a.dx);
    r.dy = Chain(slope, a.dy);
    r.dz = Chain(slope, a.dz);
}

// The slope of a power x^y in x, and in y where the base allows a real
// logarithm (a negative base has whole exponents only, and no slope in y).
double PowerSlopeInBase(double x, double y) {
    return y == 0.0 ? 0.0 : y * std::pow(x, y - 1.0);
}

class TGradientApply {
public:
    explicit TGradientApply(const TFormulaVariables& vars) : vars_(vars) {}

    TFormulaError error = TFormulaError::None;

    TDual Leaf(unsigned char code, double value) {
        switch (code) {
        case '$':
            return {value, 0.0, 0.0, 0.0};
        case 'X':
            return {vars_.X, 1.0, 0.0, 0.0};
        case 'Y':
            return {vars_.Y, 0.0, 1.0, 0.0};
        case 'Z':
            return {vars_.Z, 0.0, 0.0, 1.0};
        case 'K':
            return {vars_.K, 0.0, 0.0, 0.0};
        case 'N':
            return {vars_.N, 0.0, 0.0, 0.0};
        case 'R':
            return {vars_.R, 0.0, 0.0, 0.0};
        case 'S':
            return {vars_.S, 0.0, 0.0, 0.0};
        case 'T':
            return {vars_.T, 0.0, 0.0, 0.0};
        default:
            error = TFormulaError::MalformedExpression;
            return {};
        }
    }

    // The value as the point evaluator computes it; false, with the row's
    // error, when its domain test fails.
    template <std::size_t Row, class... TOperands>
    bool Value(double& result, TOperands... operands) {
        TRaiseFaults policy;
        result = OperationAt<Row>.value(policy, operands...);
        if (policy.domainFailed) {
            error = OperationAt<Row>.error;
            return false;
        }
        return true;
    }

    template <std::size_t Row>
    bool Binary(TDual& left, const TDual& right) {
        constexpr unsigned char Code = OperationAt<Row>.code;
        const TDual a = left;
        const TDual& b = right;
        if (!Value<Row>(left.value, a.value, b.value)) {
            return false;
        }
        const double r = left.value;
        if constexpr (Code == '+') {
            Combine(left, a, 1.0, b, 1.0);
        } else if constexpr (Code == '-') {
            Combine(left, a, 1.0, b, -1.0);
        } else if constexpr (Code == '*') {
            Combine(left, a, b.value, b, a.value);
        } else if constexpr (Code == '/') {
            Combine(left, a, 1.0 / b.value, b, -r / b.value);
        } else if constexpr (Code == MinCode || Code == MaxCode) {
            // The derivatives of the operand chosen, as the value chose it.
            const bool first =
                std::bit_cast<std::uint64_t>(r) == std::bit_cast<std::uint64_t>(a.value);
            Combine(left, a, first ? 1.0 : 0.0, b, first ? 0.0 : 1.0);
        } else if constexpr (Code == '^') {
            const double slopeInExponent = a.value > 0.0 ? r * std::log(a.value) : 0.0;
            Combine(left, a, PowerSlopeInBase(a.value, b.value), b, slopeInExponent);
        } else {
            static_assert(Code == '+', "every two-operand row needs its derivative here");
        }
        return true;
    }

    template <std::size_t Row>
    bool Unary(TDual& v) {
        constexpr unsigned char Code = OperationAt<Row>.code;
        constexpr std::string_view Name = OperationAt<Row>.name;
        const TDual a = v;
        if (!Value<Row>(v.value, a.value)) {
            return false;
        }
        const double r = v.value;
        const double x = a.value;
        double slope = 0.0;
        if constexpr (Code == NegCode) {
            slope = -1.0;
        } else if constexpr (Name == "SIN") {
            slope = std::cos(x);
        } else if constexpr (Name == "COS") {
            slope = -std::sin(x);
        } else if constexpr (Name == "EXP") {
            slope = r;
        } else if constexpr (Name == "LN") {
            slope = 1.0 / x;
        } else if constexpr (Name == "ARCTAN") {
            slope = 1.0 / (1.0 + x * x);
        } else if constexpr (Name == "TAN") {
            slope = 1.0 + r * r;
        } else if constexpr (Name == "SQR") {
            slope = 2.0 * x;
        } else if constexpr (Name == "SQRT") {
            slope = 0.5 / r;
        } else if constexpr (Name == "ABS") {
            slope = x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0;
        } else if constexpr (Name == "ARCSIN") {
            slope = 1.0 / std::sqrt(1.0 - x * x);
        } else if constexpr (Name == "ARCCOS") {
            slope = -1.0 / std::sqrt(1.0 - x * x);
        } else if constexpr (Name == "FA") {
            slope = 0.0; // whole arguments only: a step function
        } else {
            static_assert(Code == NegCode, "every one-operand row needs its derivative here");
        }
        Combine(v, a, slope);
        return true;
    }

private:
    const TFormulaVariables& vars_;
};

} // namespace

TGradient EvaluateGradient(const TCompiledFormula& compiled, const TFormulaVariables& vars,
                           TFormulaError& error) {
    if (IsCompileError(error)) {
        return {};
    }
    TGradientApply apply(vars);
    TDual result;
    const TWalkEnd end = WalkFormula(compiled, apply, result);
    error = end == TWalkEnd::Malformed ? TFormulaError::MalformedExpression : apply.error;
    if (end != TWalkEnd::Value) {
        return {};
    }
    return {result.value, result.dx, result.dy, result.dz};
}

} // namespace zeroset
