// Where a formula went wrong, and why, for the user: the position of the
// character at fault in the formula as typed and a short explanation in
// English. The engine's messages stay as they are; this is the detail shown
// beside them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeroset {

struct TFormulaPlace {
    // The character at fault, counted from 1 in Unicode code points of the
    // UTF-8 formula; one past the last character when something is missing
    // at the end; 0 when no place is known.
    int Character = 0;
    std::string Explanation; // e.g. a function name must be followed by "("

    friend bool operator==(const TFormulaPlace&, const TFormulaPlace&) = default;
};

// Per byte of a token string, the character of the formula it came from
// (counted from 1 as TFormulaPlace::Character).
using TTokenPositions = std::vector<int>;

// The character number, counted from 1, of the byte at index byte of a UTF-8
// text: the bytes before it that begin a character, plus one. Continuation
// bytes (10xxxxxx) begin none.
int CharacterNumber(std::string_view text, std::size_t byte) noexcept;

// Where a formula that compiles fails when evaluated with an operand missing
// or left over ("x+", "sin()", "2x"): the item the evaluator stops at, or the
// operand that stands beside another without an operator. Character is 0
// for a formula that does not compile or whose operands add up.
TFormulaPlace LocateOperandFault(std::string_view formula);

} // namespace zeroset
