// Reading a formula from the text of a file: either the formula language
// spread over lines, or a tape of one instruction a line.
#pragma once

#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zeroset {

// Where a file's formula went wrong: its line (counted from 1) and why.
struct TFormulaFileFault {
    int line = 0;
    std::string why;
};

// Compiles the content of a formula file into compiled. Lines whose first
// character other than a blank is "#" are comments, in either form.
//
// A tape (chosen when the first line that is no comment and not empty reads
// "NAME OP ..." with OP one of the tape's operations) has one instruction a
// line, "NAME OP ARG...", separated by blanks: var-x, var-y, var-z; const with
// a number (as C writes one: 1.5, -2e-3); neg, square, sqrt, abs, sin, cos,
// exp, ln and the language's other one-operand functions by their names, of
// one earlier NAME; add, sub, mul, div, min and max of two. The last
// instruction is the formula's value.
//
// Anything else is the formula language, its line breaks and blanks dropped
// before it is compiled.
//
// Returns TFormulaError::None, MalformedFormula or MalformedNumber; fault then
// names the line at fault and why. A number beyond the double range in the
// formula language raises TArithmeticFault, as CompileFormula does.
TFormulaError CompileFormulaFile(std::string_view content, TCompiledFormula& compiled,
                                 TFormulaFileFault& fault);

// What a formula file reads as, for showing it: a tape's instructions joined
// by "; " (their words by one blank) and how many there are, or the formula
// language's text as it is compiled and its length in bytes.
struct TFormulaFileText {
    bool tape = false;
    std::string text;
    std::size_t length = 0;
};
TFormulaFileText FormulaFileText(std::string_view content);

} // namespace zeroset
