#include "expr/TapeSimplifier.h"

#include "expr/Operations.h"

#include <algorithm>
#include <cstddef>

namespace zeroset {

namespace {

// The items before the end marker.
int ItemCount(const TCompiledFormula& compiled) {
    const auto marker =
        std::find_if(compiled.items.begin(), compiled.items.end(),
                     [](const TFormulaItem& item) { return item.code == EndMarker; });
    return static_cast<int>(marker - compiled.items.begin());
}

// For each item the first item of the value it makes (its own index for a
// number or variable). False when the operands do not add up to one value.
bool FindStarts(const TCompiledFormula& compiled, int count, std::vector<int>& starts,
                std::vector<int>& values) {
    starts.resize(static_cast<std::size_t>(count));
    values.clear();
    for (int i = 0; i < count; ++i) {
        const TOperationInfo* const operation =
            FindOperation(compiled.items[static_cast<std::size_t>(i)].code);
        const int arity = operation == nullptr ? 0 : operation->arity;
        if (static_cast<int>(values.size()) < arity) {
            return false;
        }
        int start = i;
        for (int n = 0; n < arity; ++n) {
            start = values.back();
            values.pop_back();
        }
        starts[static_cast<std::size_t>(i)] = start;
        values.push_back(start);
    }
    return values.size() == 1;
}

} // namespace

TRegionValue SimplifyForRegion(const TCompiledFormula& compiled, const TBox& box,
                               const TFormulaVariables& params, TCompiledFormula& simplified,
                               TSimplifyWorkspace& workspace) {
    const TRegionValue region = EvaluateInterval(compiled, box, params, &workspace.choices);
    const int count = ItemCount(compiled);
    if (!FindStarts(compiled, count, workspace.starts, workspace.pending)) {
        simplified.items = compiled.items;
        return region;
    }

    // From the last item (the formula's value) down through the operands,
    // right before left, skipping every operand a decided choice leaves out:
    // the kept items in reverse order.
    const auto at = [](const std::vector<int>& list, int i) {
        return list[static_cast<std::size_t>(i)];
    };
    workspace.kept.clear();
    workspace.pending.assign(1, count - 1);
    while (!workspace.pending.empty()) {
        const int item = workspace.pending.back();
        workspace.pending.pop_back();
        const TChoice choice = workspace.choices[static_cast<std::size_t>(item)];
        // The right (or only) operand ends just before the item; the left one
        // just before the right one starts.
        const int right = item - 1;
        if (choice == TChoice::First) {
            workspace.pending.push_back(at(workspace.starts, right) - 1);
            continue;
        }
        if (choice == TChoice::Second) {
            workspace.pending.push_back(right);
            continue;
        }
        workspace.kept.push_back(item);
        const TOperationInfo* const operation =
            FindOperation(compiled.items[static_cast<std::size_t>(item)].code);
        if (operation == nullptr) {
            continue;
        }
        if (operation->arity == 2) {
            workspace.pending.push_back(at(workspace.starts, right) - 1);
        }
        workspace.pending.push_back(right);
    }

    simplified.items.resize(workspace.kept.size() + 1);
    std::size_t next = 0;
    for (auto item = workspace.kept.rbegin(); item != workspace.kept.rend(); ++item) {
        simplified.items[next++] = compiled.items[static_cast<std::size_t>(*item)];
    }
    simplified.items[next] = TFormulaItem{EndMarker, 0.0};
    return region;
}

} // namespace zeroset
