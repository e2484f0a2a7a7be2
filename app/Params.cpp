#include "app/Params.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaVariables.h"
#include "surface/MeshSampling.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <utility>

namespace zeroset {

// The 6-byte rounding converts with a 64-bit significand, and the two-decimal
// text multiplies a double by 100 exactly; both need the x87 extended format
// (or wider) behind long double.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "long double must carry at least a 64-bit significand");

namespace {

bool IsDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::size_t SkipBlanks(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    return i;
}

// The C library reads numbers in the current locale, and Qt switches the
// process to the user's locale, where the decimal separator may be a comma.
// The panel's syntax always uses the point, so conversions run in "C".
class TClassicLocale {
public:
    TClassicLocale() noexcept
        : classic_(newlocale(LC_ALL_MASK, "C", locale_t{})),
          previous_(classic_ != locale_t{} ? uselocale(classic_) : locale_t{}) {}
    ~TClassicLocale() {
        if (classic_ != locale_t{}) {
            uselocale(previous_);
            freelocale(classic_);
        }
    }
    TClassicLocale(const TClassicLocale&) = delete;
    TClassicLocale& operator=(const TClassicLocale&) = delete;

private:
    locale_t classic_;
    locale_t previous_;
};

// Converts a text that IsRealText accepted; leading blanks are skipped by the
// conversion itself.
long double ConvertLong(std::string_view text) {
    const std::string copy(text);
    TClassicLocale classic;
    return std::strtold(copy.c_str(), nullptr);
}

double ConvertDouble(std::string_view text) {
    const std::string copy(text);
    TClassicLocale classic;
    return std::strtod(copy.c_str(), nullptr);
}

void CheckFinite(double value) {
    if (!std::isfinite(value)) {
        RaiseFault(TFaultKind::Overflow);
    }
}

} // namespace

bool IsRealText(std::string_view text) noexcept {
    std::size_t i = SkipBlanks(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return false;
        }
    }
    return i == text.size();
}

std::optional<double> ParseDouble(std::string_view text) {
    if (!IsRealText(text)) {
        return std::nullopt;
    }
    // Beyond the double range strtod gives an infinity; tiny values simply
    // come out as 0 or subnormal, which is no fault.
    const double value = ConvertDouble(text);
    CheckFinite(value);
    return value;
}

double RoundToReal48(long double value) {
    // The 6-byte real's range: an 8-bit exponent gives 2^-128 <= |v| < 2^127.
    constexpr long double Smallest = 0x1p-128L;
    constexpr long double Limit = 0x1p127L;

    if (std::isinf(value)) {
        RaiseFault(TFaultKind::Overflow);
    }
    if (value == 0.0L || std::isnan(value)) {
        return 0.0;
    }
    // Scale the significand to [2^39, 2^40): its integer part is then the 40
    // bits a 6-byte real keeps, and roundl rounds halves away from zero.
    int exponent = 0;
    const long double fraction = std::frexp(value, &exponent);
    const long double significand = std::round(std::ldexp(fraction, 40));
    const long double rounded = std::ldexp(significand, exponent - 40);

    // The range rules apply to the rounded value: rounding up can reach 2^127.
    const long double magnitude = std::fabs(rounded);
    if (magnitude < Smallest) {
        return 0.0;
    }
    if (magnitude >= Limit) {
        RaiseFault(TFaultKind::Overflow);
    }
    // 40 bits and this exponent range fit a double exactly.
    return static_cast<double>(rounded);
}

std::optional<double> ParseReal48(std::string_view text) {
    if (!IsRealText(text)) {
        return std::nullopt;
    }
    return RoundToReal48(ConvertLong(text));
}

std::optional<std::int32_t> ParseWhole(std::string_view text) {
    std::size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulate the magnitude, stopping as soon as it leaves the range of
    // either sign: that also keeps any number of leading zeros harmless.
    constexpr std::int64_t Limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = base == 16 ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0) {
            return std::nullopt;
        }
        magnitude = magnitude * base + digit;
        if (magnitude > Limit) {
            return std::nullopt;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

namespace {

// The table's promises, which ReadParams, the panel and the command line rely
// on: each syntax fills a parameter of its type, control names and texts are
// not shared, an option's fields stand together with its help on the first,
// and only the last parts of an option may be left off.
consteval bool FieldsAreConsistent() {
    for (std::size_t n = 0; n < Fields.size(); ++n) {
        const TField& field = Fields[n];
        const std::size_t expected = field.Syntax == TFieldSyntax::Formula ? 0
                                     : field.Syntax == TFieldSyntax::Whole ? 2
                                                                           : 1;
        if (field.Param.index() != expected) {
            return false;
        }
        const bool first =
            n == 0 || std::string_view(Fields[n - 1].Option.Name) != field.Option.Name;
        if (first != (field.Option.Help != nullptr)) {
            return false;
        }
        if (!first && Fields[n - 1].Option.Optional && !field.Option.Optional) {
            return false;
        }
        for (std::size_t m = 0; m < n; ++m) {
            if (std::string_view(Fields[m].Control) == field.Control ||
                Fields[m].Text == field.Text || Fields[m].Param == field.Param) {
                return false;
            }
            // An option met again after another one would split its group.
            if (first && std::string_view(Fields[m].Option.Name) == field.Option.Name) {
                return false;
            }
        }
    }
    return true;
}
static_assert(FieldsAreConsistent());

// Each parameter is one of the formula's variables other than x, y and z, and
// neither its control nor its text is shared with another row of either table.
consteval bool ParametersAreConsistent() {
    for (std::size_t n = 0; n < ParameterFields.size(); ++n) {
        const TParameterField& parameter = ParameterFields[n];
        const char letter = static_cast<char>(parameter.Name - 'a' + 'A');
        if (!IsVariableLetter(letter) || letter == 'X' || letter == 'Y' || letter == 'Z') {
            return false;
        }
        for (std::size_t m = 0; m < n; ++m) {
            if (ParameterFields[m].Name == parameter.Name ||
                ParameterFields[m].Text == parameter.Text) {
                return false;
            }
        }
        for (const TField& field : Fields) {
            if (std::string_view(field.Control) == parameter.Control ||
                field.Text == parameter.Text) {
                return false;
            }
        }
    }
    return ParameterFields.size() + 3 == VariableLetters.size();
}
static_assert(ParametersAreConsistent());

// Stores value in the field's parameter of type T; false when there is none.
template <typename T, typename V>
bool Store(const TField& field, const std::optional<V>& value, SurfaceParams& params) {
    if (!value) {
        return false;
    }
    params.*std::get<T SurfaceParams::*>(field.Param) = *value;
    return true;
}

// Reads one field's text with its syntax into its parameter; false when the
// text is malformed. Throws what the conversion throws.
bool ReadField(const TField& field, const std::string& text, SurfaceParams& params) {
    switch (field.Syntax) {
    case TFieldSyntax::Formula:
        params.*std::get<std::string SurfaceParams::*>(field.Param) = text;
        return true;
    case TFieldSyntax::Real48:
        return Store<double>(field, ParseReal48(text), params);
    case TFieldSyntax::Real:
        return Store<double>(field, ParseDouble(text), params);
    case TFieldSyntax::Whole:
        return Store<std::int32_t>(field, ParseWhole(text), params);
    }
    return false;
}

} // namespace

const TParameterField* FindParameter(std::string_view name) noexcept {
    if (name.size() != 1) {
        return nullptr;
    }
    const char lower =
        name[0] >= 'A' && name[0] <= 'Z' ? static_cast<char>(name[0] - 'A' + 'a') : name[0];
    for (const TParameterField& parameter : ParameterFields) {
        if (parameter.Name == lower) {
            return &parameter;
        }
    }
    return nullptr;
}

std::string ParameterLabel(const TParameterField& parameter) {
    return std::string("Parameter ") + parameter.Name;
}

std::string FieldLabel(const TField& field) {
    return field.Label.Group != nullptr ? std::string(field.Label.Group) + ' ' + field.Label.Name
                                        : field.Label.Name;
}

std::variant<SurfaceParams, TMalformedField> ReadParams(const TFieldTexts& texts) {
    SurfaceParams params;
    // The reading stops at the first malformed field; later fields are then
    // not read at all, so an overflow behind a malformed field is not raised.
    for (const TField& field : Fields) {
        const std::string& text = texts.*field.Text;
        if (!ReadField(field, text, params)) {
            return TMalformedField{field.Control, FieldLabel(field), text};
        }
    }
    for (const TParameterField& parameter : ParameterFields) {
        const std::string& text = texts.*parameter.Text;
        const std::optional<double> value = ParseReal48(text);
        if (!value) {
            return TMalformedField{parameter.Control, ParameterLabel(parameter), text};
        }
        params.*parameter.Param = *value;
    }
    return params;
}

double ComputeY2(double x1, double x2, double y1, int width, int height) {
    // The product first, then the quotient, then the sum: the order decides
    // the last bit of the result.
    const double difference = x2 - x1;
    CheckFinite(difference);
    const double product = static_cast<double>(height) * difference;
    CheckFinite(product);
    if (width == 0) {
        RaiseDivisionFault(product);
    }
    const double quotient = product / static_cast<double>(width);
    CheckFinite(quotient);
    const double y2 = quotient + y1;
    CheckFinite(y2);
    return y2;
}

std::string FormatTwoDecimals(double value) {
    if (!std::isfinite(value)) {
        char text[16];
        std::snprintf(text, sizeof text, "%f", value);
        return text;
    }
    // |value| * 100 needs at most 53 + 5 significant bits, so in long double
    // it is exact: its fraction says exactly whether the binary value lies
    // below, at or above a decimal half.
    const long double hundredths = std::fabs(static_cast<long double>(value)) * 100.0L;
    long double whole = std::floor(hundredths);
    if (hundredths - whole >= 0.5L) {
        whole += 1.0L;
    }
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0Lf", whole);
    std::string text(digits);
    if (text.size() < 3) {
        text.insert(0, 3 - text.size(), '0');
    }
    text.insert(text.size() - 2, 1, '.');
    if (value < 0.0 && whole != 0.0L) {
        text.insert(0, 1, '-');
    }
    return text;
}

std::optional<double> Y2Value(std::string_view x1, std::string_view x2, std::string_view y1,
                              int width, int height) {
    // The texts are taken as typed, without the 6-byte rounding.
    const std::optional<double> left = ParseDouble(x1);
    if (!left) {
        return std::nullopt;
    }
    const std::optional<double> right = ParseDouble(x2);
    if (!right) {
        return std::nullopt;
    }
    const std::optional<double> bottom = ParseDouble(y1);
    if (!bottom) {
        return std::nullopt;
    }
    return ComputeY2(*left, *right, *bottom, width, height);
}

std::optional<std::string> Y2Text(std::string_view x1, std::string_view x2, std::string_view y1,
                                  int width, int height) {
    const std::optional<double> y2 = Y2Value(x1, x2, y1, width, height);
    if (!y2) {
        return std::nullopt;
    }
    return FormatTwoDecimals(*y2);
}

} // namespace zeroset

namespace zeroset {

namespace {

// The run of consecutive rows of Fields that share field's option.
std::pair<std::size_t, std::size_t> OptionRun(const TField& field) {
    const auto index = static_cast<std::size_t>(&field - Fields.data());
    std::size_t first = index;
    while (first > 0 && std::string_view(Fields[first - 1].Option.Name) == field.Option.Name) {
        --first;
    }
    std::size_t end = index + 1;
    while (end < Fields.size() && std::string_view(Fields[end].Option.Name) == field.Option.Name) {
        ++end;
    }
    return {first, end};
}

// What a field accepts, by its syntax and, for the view, by what a Start
// refuses.
std::string AcceptedText(const TField& field) {
    switch (field.Syntax) {
    case TFieldSyntax::Formula:
        return "F in x, y, z and the parameters k, n, r, s, t; F1 in the view lists the language.";
    case TFieldSyntax::Whole:
        return "A whole number from 2 to " + std::to_string(MaxNodesPerAxis) +
               " (the shaded style: up to " + std::to_string(MaxMeshNodalPoints) + ").";
    case TFieldSyntax::Real:
        if (field.Text == &TFieldTexts::EditAlfa) {
            return "A real number from 0 to 360.";
        }
        if (field.Text == &TFieldTexts::EditBeta) {
            return "A real number from 0 to 180.";
        }
        return "A real number.";
    case TFieldSyntax::Real48:
        if (field.Option.Optional) {
            return "Follows x1, x2 and y1 so that the window keeps the view's proportions.";
        }
        return "A real number.";
    }
    return {};
}

} // namespace

std::string OptionValueName(const TField& field) {
    const auto [first, end] = OptionRun(field);
    std::string name;
    for (std::size_t n = first; n < end; ++n) {
        const bool optional = Fields[n].Option.Optional;
        if (n > first) {
            name += optional ? "[," : ",";
        }
        name += Fields[n].Option.Part;
        if (optional) {
            name += ']';
        }
    }
    return name;
}

std::string FieldToolTip(const TField& field) {
    const std::size_t first = OptionRun(field).first;
    std::string tip = FieldLabel(field) + ": " + Fields[first].Option.Help + '\n';
    tip += AcceptedText(field) + '\n';
    tip += std::string("Command line: --") + field.Option.Name + ' ' + OptionValueName(field);
    if (OptionRun(field).second - first > 1) {
        tip += std::string(" (this field: ") + field.Option.Part + ')';
    }
    return tip;
}

std::string ParameterToolTip(const TParameterField& parameter) {
    const std::string letter(1, parameter.Name);
    return ParameterLabel(parameter) + ": a value the formula reads as " + letter +
           ".\nA real number, 0 unless set.\nCommand line: --set " + letter + "=VALUE";
}

} // namespace zeroset
