#include "expr/FormulaEvaluator.h"

#include "expr/Operations.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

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

// Where a run over the items stands: the values on its stack and the next
// item to take.
struct TRunState {
    int count = 0;
    std::size_t next = 0;
};

// The items of compiled from state.next on, on stack (which holds
// state.count values already and has room for capacity). Sets deeper, and
// gives nothing, when a value would not fit: state then names the item whose
// value did not fit, so that a larger stack holding the same values goes on
// from there.
double Run(const TCompiledFormula& compiled, const TFormulaVariables& vars, TFormulaError& error,
           double* stack, std::size_t capacity, TRunState& state, bool& deeper) {
    // Operands are checked to be present before they are read: a missing one
    // (x+, a lone -, sin()) is a malformed expression.
    // Kept in locals while the loop runs, written back only when it stops
    // for a larger stack.
    int count = state.count;
    const TFormulaItem* const first = compiled.items.data();
    const TFormulaItem* const end = first + compiled.items.size();
    for (const TFormulaItem* at = first + state.next; at != end; ++at) {
        const TFormulaItem& item = *at;
        double leaf = 0.0;
        switch (item.code) {
        case '$':
            leaf = item.value;
            break;
        case 'X':
            leaf = vars.X;
            break;
        case 'Y':
            leaf = vars.Y;
            break;
        case 'Z':
            leaf = vars.Z;
            break;
        case 'K':
            leaf = vars.K;
            break;
        case 'N':
            leaf = vars.N;
            break;
        case 'R':
            leaf = vars.R;
            break;
        case 'S':
            leaf = vars.S;
            break;
        case 'T':
            leaf = vars.T;
            break;
        case EndMarker:
            return Finish(stack, count, error);
        default:
            if (!ApplyCode(item.code, stack, count, error,
                           std::make_index_sequence<OperationCount>{})) {
                return 0.0;
            }
            continue;
        }
        if (static_cast<std::size_t>(count) == capacity) [[unlikely]] {
            state = {count, static_cast<std::size_t>(at - first)};
            deeper = true;
            return 0.0;
        }
        stack[count++] = leaf;
    }
    // Only a form built by hand can end without an end marker.
    return Finish(stack, count, error);
}

} // namespace

double EvaluateFormula(const TCompiledFormula& compiled, const TFormulaVariables& vars,
                       TFormulaError& error) {
    if (IsCompileError(error)) {
        return 0.0;
    }
    error = TFormulaError::None;

    // Each item pushes at most one value, so the stack is never deeper than
    // the form is long. A formula of up to MaxFormulaItems values runs on the
    // frame's stack; a deeper one goes on, from the item whose value did not
    // fit, on a stack from the heap that takes over the values so far, so no
    // item is evaluated twice.
    double stack[MaxFormulaItems];
    TRunState state;
    bool deeper = false;
    const double value =
        Run(compiled, vars, error, stack, static_cast<std::size_t>(MaxFormulaItems), state, deeper);
    if (!deeper) {
        return value;
    }
    std::vector<double> heapStack(compiled.items.size());
    std::copy(stack, stack + state.count, heapStack.begin());
    return Run(compiled, vars, error, heapStack.data(), heapStack.size(), state, deeper);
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
