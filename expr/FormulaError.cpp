#include "expr/FormulaError.h"

#include <array>
#include <cstddef>

namespace zeroset {

namespace {

// Indexed by TFormulaError: the text exactly as users see it, and what it
// says in English. The compile-time texts carry no accents, the evaluation
// texts do; users see both forms, so both are kept exactly.
struct TErrorRow {
    std::string_view text;
    std::string_view gloss;
};

constexpr std::array<TErrorRow, 12> ErrorRows = {{
    {"", ""},
    {"Chybny vyraz", "malformed expression"},
    {"Chybne cislo", "malformed number"},
    {"Dělení nulou", "division by zero"},
    {"Nepřípustný základ reálné mocniny",
     "inadmissible base of a real power (a power with a fractional exponent needs a positive "
     "base)"},
    {"Nepřípustný argument logaritmu",
     "inadmissible argument of the logarithm (it must be positive)"},
    {"Nedefinovaný tangens", "undefined tangent (the cosine is zero)"},
    {"Záporný argument odmocniny", "negative argument of the square root"},
    {"Nepřípustný argument arcsin", "inadmissible argument of arcsin (it must lie from -1 to 1)"},
    {"Nepřípustný argument arccos", "inadmissible argument of arccos (it must lie from -1 to 1)"},
    {"Nepřípustný argument faktoriálu",
     "inadmissible argument of the factorial (it must be a whole number from 0 on)"},
    {"Chybný výraz", "malformed expression"},
}};

static_assert(static_cast<std::size_t>(TFormulaError::MalformedExpression) + 1 == ErrorRows.size(),
              "one text per error kind");

} // namespace

std::string_view ErrorText(TFormulaError error) noexcept {
    const auto index = static_cast<std::size_t>(error);
    return index < ErrorRows.size() ? ErrorRows[index].text : std::string_view{};
}

std::string_view ErrorGloss(TFormulaError error) noexcept {
    const auto index = static_cast<std::size_t>(error);
    return index < ErrorRows.size() ? ErrorRows[index].gloss : std::string_view{};
}

} // namespace zeroset
