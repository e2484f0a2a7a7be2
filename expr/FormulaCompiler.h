// Compiling a formula once per job into a flat postfix list of items.
#pragma once

#include "expr/FormulaError.h"

#include <array>
#include <string_view>

namespace zeroset {

// One item of the compiled form: '$' (number or pi, with its value), a variable letter, the code of
// an operation (an operator '+' '-' '*' '/' '^', NegCode or a function, expr/Operations.h), or the
// end marker '%'.
struct TFormulaItem {
    unsigned char code = '%';
    double value = 0.0;
};

inline constexpr int MaxFormulaItems = 256;
inline constexpr unsigned char EndMarker = '%';

// Items in postfix order from index 0, ended by the first end marker; so at
// most 255 items besides the marker.
struct TCompiledFormula {
    std::array<TFormulaItem, MaxFormulaItems> items{};
};

// Compiles the formula text. Returns TFormulaError::None on success, else
// MalformedFormula ("Chybny vyraz") or MalformedNumber ("Chybne cislo"), and
// the compiled form is then of no meaning. A number beyond the double range
// raises TArithmeticFault (overflow).
TFormulaError CompileFormula(std::string_view formula, TCompiledFormula& compiled);

} // namespace zeroset
