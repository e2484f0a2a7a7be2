#include "expr/FormulaEvaluator.h"

#include "expr/Operations.h"

#include <cstddef>
#include <utility>

namespace zeroset {

namespace {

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

// Row Row of the table on the top of the stack. False, with error set, for a
// missing operand or a failed domain test.
template <std::size_t Row>
[[gnu::always_inline]] inline bool Apply(double* stack, int& count, TFormulaError& error) {
    constexpr const auto& operation = OperationAt<Row>;
    if (count < operation.arity) {
        error = TFormulaError::MalformedExpression;
        return false;
    }
    TRaiseFaults policy;
    if constexpr (operation.arity == 2) {
        const double right = stack[--count];
        double& left = stack[count - 1];
        left = operation.value(policy, left, right);
    } else {
        double& v = stack[count - 1];
        v = operation.value(policy, v);
    }
    if (policy.domainFailed) {
        error = operation.error;
        return false;
    }
    return true;
}

// The row of code applied to the stack; an unknown code (which no compiled
// form holds) is a malformed expression.
template <std::size_t... Rows>
[[gnu::always_inline]] inline bool ApplyCode(unsigned char code, double* stack, int& count,
                                             TFormulaError& error, std::index_sequence<Rows...>) {
    bool applied = false;
    const bool known =
        ((code == OperationAt<Rows>.code && (applied = Apply<Rows>(stack, count, error), true)) ||
         ...);
    if (!known) {
        error = TFormulaError::MalformedExpression;
    }
    return applied;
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
        case EndMarker:
            return Finish(stack, count, error);
        default:
            if (!ApplyCode(item.code, stack, count, error,
                           std::make_index_sequence<OperationCount>{})) {
                return 0.0;
            }
            continue;
        }
    }
    // Only a form built by hand can fill all 256 slots without an end marker.
    return Finish(stack, count, error);
}

double IntegerPower(std::int32_t n, double x) {
    TRaiseFaults policy;
    return IntegerPower(policy, n, x);
}

double Factorial(std::int32_t n) {
    TRaiseFaults policy;
    return FactorialProduct(policy, n);
}

} // namespace zeroset
