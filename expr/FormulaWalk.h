// One pass over a compiled formula's items for an evaluator whose values are
// not plain doubles (intervals, values with derivatives): the stack, the
// leaves and the operand count rules are the point evaluator's, written once
// here; the evaluator gives what a leaf and an operation row make of its own
// values.
#pragma once

#include "expr/FormulaCompiler.h"
#include "expr/Operations.h"

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace zeroset {

// How a walk ended: Value when exactly one value is left, else the operand
// fault the point evaluator reports as MalformedExpression (one missing, or
// more than one value at the end), or Stopped when an operation asked to stop.
enum class TWalkEnd : unsigned char { Value, Malformed, Stopped };

namespace detail {

template <class TValue, class TApply, std::size_t Row>
[[gnu::always_inline]] inline bool ApplyWalkRow(TValue* stack, int& count, TApply& apply,
                                                bool& stop) {
    constexpr const auto& operation = OperationAt<Row>;
    if (count < operation.arity) {
        return false;
    }
    if constexpr (operation.arity == 2) {
        const TValue right = stack[--count];
        TValue& left = stack[count - 1];
        stop = !apply.template Binary<Row>(left, right);
    } else {
        TValue& v = stack[count - 1];
        stop = !apply.template Unary<Row>(v);
    }
    return true;
}

template <class TValue, class TApply, std::size_t... Rows>
[[gnu::always_inline]] inline bool ApplyWalkCode(unsigned char code, TValue* stack, int& count,
                                                 TApply& apply, bool& stop,
                                                 std::index_sequence<Rows...>) {
    bool applied = false;
    const bool known =
        ((code == OperationAt<Rows>.code &&
          (applied = ApplyWalkRow<TValue, TApply, Rows>(stack, count, apply, stop), true)) ||
         ...);
    return known && applied;
}

} // namespace detail

// Runs the items of compiled in order on stack (room for capacity values).
// apply gives Leaf(code, value) for numbers and variables, and
// Unary<Row>(v) / Binary<Row>(left, right) for the operation rows, which
// change v or left in place and return false to stop the walk. On Value the
// result is stack[0].
template <class TValue, class TApply>
TWalkEnd WalkItems(const TCompiledFormula& compiled, TValue* stack, std::size_t capacity,
                   TApply& apply) {
    int count = 0;
    for (const TFormulaItem& item : compiled.items) {
        if (item.code == EndMarker) {
            break;
        }
        if (FindOperation(item.code) == nullptr) {
            if (static_cast<std::size_t>(count) == capacity) {
                return TWalkEnd::Malformed; // only a hand-made form lacks room
            }
            stack[count++] = apply.Leaf(item.code, item.value);
            continue;
        }
        bool stop = false;
        if (!detail::ApplyWalkCode(item.code, stack, count, apply, stop,
                                   std::make_index_sequence<OperationCount>{})) {
            return TWalkEnd::Malformed;
        }
        if (stop) {
            return TWalkEnd::Stopped;
        }
    }
    return count == 1 ? TWalkEnd::Value : TWalkEnd::Malformed;
}

// WalkItems on a stack deep enough for any form: the frame's for forms of up
// to MaxFormulaItems items, else one from the heap. result gets the value.
template <class TValue, class TApply>
TWalkEnd WalkFormula(const TCompiledFormula& compiled, TApply& apply, TValue& result) {
    TWalkEnd end = TWalkEnd::Malformed;
    if (compiled.items.size() <= static_cast<std::size_t>(MaxFormulaItems)) {
        std::array<TValue, MaxFormulaItems> stack;
        end = WalkItems(compiled, stack.data(), stack.size(), apply);
        if (end == TWalkEnd::Value) {
            result = stack[0];
        }
    } else {
        std::vector<TValue> stack(compiled.items.size());
        end = WalkItems(compiled, stack.data(), stack.size(), apply);
        if (end == TWalkEnd::Value && !stack.empty()) {
            result = stack.front();
        }
    }
    return end;
}

} // namespace zeroset
