// Turning formula text into the token string the compiler reads. The names
// of the functions, and their codes in the token string, are those of the
// operation table (expr/Operations.h); negation becomes NegCode.
#pragma once

#include "expr/FormulaPlace.h"

#include <string>
#include <string_view>

namespace zeroset {

// The token string of a formula, or the text "Chybny vyraz" in its place.
std::string NormalizeFormula(std::string_view formula);

// The same, and besides: positions, when given, gets the character each
// byte of the token string came from; place, when given, gets where and why
// the formula failed (and is left alone when it did not).
std::string NormalizeFormula(std::string_view formula, TTokenPositions* positions,
                             TFormulaPlace* place);

struct TToken {
    char kind = 0;      // '$' number, '#' malformed number, else the character
    double value = 0.0; // the number, for '$'
    int length = 0;     // characters of a number
};

// Reads the token at position (counted from 1). Returns false past the end;
// for a character that is not a number, kind is set and value and length are
// left as they were. A number is the longest run of digits and points there,
// rounded once to the nearest double ("." is the point whatever the locale);
// '#' when it holds more than one point. A number beyond the double range
// raises TArithmeticFault (overflow); one too small for it reads as 0.
bool ScanToken(std::string_view tokens, int position, TToken& token);

} // namespace zeroset
