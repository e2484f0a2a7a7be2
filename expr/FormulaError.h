// What went wrong with a formula: one kind per message the user can see.
#pragma once

#include <cstdint>
#include <string_view>

namespace zeroset {

enum class TFormulaError : std::uint8_t {
    None,                // ""
    MalformedFormula,    // "Chybny vyraz"      (scanner, compiler)
    MalformedNumber,     // "Chybne cislo"      (compiler)
    DivisionByZero,      // "Dělení nulou"
    InvalidPowerBase,    // "Nepřípustný základ reálné mocniny"
    InvalidLogArgument,  // "Nepřípustný argument logaritmu"
    UndefinedTangent,    // "Nedefinovaný tangens"
    NegativeRoot,        // "Záporný argument odmocniny"
    InvalidArcsin,       // "Nepřípustný argument arcsin"
    InvalidArccos,       // "Nepřípustný argument arccos"
    InvalidFactorial,    // "Nepřípustný argument faktoriálu"
    MalformedExpression, // "Chybný výraz"      (evaluator: operands left over or missing)
};

// The exact text shown to the user for an error kind (UTF-8); empty for None.
std::string_view ErrorText(TFormulaError error) noexcept;

// What the text of an error kind says, in English: "malformed expression"
// for "Chybny vyraz". Empty for None.
std::string_view ErrorGloss(TFormulaError error) noexcept;

// True for the two kinds a failed compilation reports.
constexpr bool IsCompileError(TFormulaError error) noexcept {
    return error == TFormulaError::MalformedFormula || error == TFormulaError::MalformedNumber;
}

} // namespace zeroset
