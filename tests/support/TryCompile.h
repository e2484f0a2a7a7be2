// Compiling the random formulas of the differential tests: they are drawn
// until one compiles.
#pragma once

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"

#include <string_view>

namespace zeroset::test {

// Compiles formula into compiled; false where it does not compile or a
// number in it leaves the double range.
inline bool TryCompile(std::string_view formula, TCompiledFormula& compiled) {
    try {
        return CompileFormula(formula, compiled) == TFormulaError::None;
    } catch (const TArithmeticFault&) {
        return false;
    }
}

} // namespace zeroset::test
