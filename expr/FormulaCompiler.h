// Compiling a formula once per job into a flat postfix list of items.
#pragma once

#include "expr/FormulaError.h"
#include "expr/FormulaPlace.h"

#include <string_view>
#include <vector>

namespace zeroset {

// One item of the compiled form: '$' (number or pi, with its value), a variable letter, the code of
// an operation (an operator '+' '-' '*' '/' '^', NegCode or a function, expr/Operations.h), or the
// end marker '%'.
struct TFormulaItem {
    unsigned char code = '%';
    double value = 0.0;
};

inline constexpr unsigned char EndMarker = '%';

// The deepest stack of values an evaluator keeps in its own frame; a form
// that needs a deeper one (only a formula of more items than this can) takes
// it from the heap.
inline constexpr int MaxFormulaItems = 256;

// Items in postfix order from index 0, ended by the first end marker; as many
// as the formula needs.
struct TCompiledFormula {
    std::vector<TFormulaItem> items{TFormulaItem{}};
};

// Compiles the formula text. Returns TFormulaError::None on success, else
// MalformedFormula ("Chybny vyraz") or MalformedNumber ("Chybne cislo"), and
// the compiled form is then of no meaning. A formula of any length compiles,
// unless the memory does not hold its items (MalformedFormula, the place
// saying so). A number beyond the double range
// raises TArithmeticFault (overflow).
TFormulaError CompileFormula(std::string_view formula, TCompiledFormula& compiled);

// The same, and besides: place, when given, gets where and why a formula
// that does not compile went wrong (and is left alone when it compiles);
// itemPositions, when given, gets for each item of the compiled form the
// character of the formula it came from (TFormulaPlace::Character).
TFormulaError CompileFormula(std::string_view formula, TCompiledFormula& compiled,
                             TFormulaPlace* place, std::vector<int>* itemPositions = nullptr);

} // namespace zeroset
