#include "expr/FormulaError.h"

#include <array>
#include <cstddef>

namespace zeroset {

namespace {

// Indexed by TFormulaError. The compile-time texts carry no accents, the
// evaluation texts do; users see both forms, so both are kept exactly.
constexpr std::array<std::string_view, 12> ErrorTexts = {
    "",
    "Chybny vyraz",
    "Chybne cislo",
    "Dělení nulou",
    "Nepřípustný základ reálné mocniny",
    "Nepřípustný argument logaritmu",
    "Nedefinovaný tangens",
    "Záporný argument odmocniny",
    "Nepřípustný argument arcsin",
    "Nepřípustný argument arccos",
    "Nepřípustný argument faktoriálu",
    "Chybný výraz",
};

static_assert(static_cast<std::size_t>(TFormulaError::MalformedExpression) + 1 == ErrorTexts.size(),
              "one text per error kind");

} // namespace

std::string_view ErrorText(TFormulaError error) noexcept {
    const auto index = static_cast<std::size_t>(error);
    return index < ErrorTexts.size() ? ErrorTexts[index] : std::string_view{};
}

} // namespace zeroset
