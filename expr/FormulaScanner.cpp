#include "expr/FormulaScanner.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaError.h"
#include "expr/FormulaVariables.h"
#include "expr/Operations.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <system_error>

namespace zeroset {

namespace {

struct TFunctionName {
    std::string_view name;
    unsigned char code;
};

constexpr std::size_t FunctionCount = static_cast<std::size_t>(
    std::count_if(OperationInfos.begin(), OperationInfos.end(),
                  [](const TOperationInfo& row) { return !row.name.empty(); }));

// FunctionNames: the multi-letter names of the language and the single byte
// each becomes, taken from the operation table.
constexpr std::array<TFunctionName, FunctionCount> FunctionNames = [] {
    std::array<TFunctionName, FunctionCount> names{};
    std::size_t next = 0;
    for (const TOperationInfo& row : OperationInfos) {
        if (!row.name.empty()) {
            names[next++] = TFunctionName{row.name, row.code};
        }
    }
    return names;
}();

// PI and the token that stands for it.
constexpr std::string_view PiName = "PI";
constexpr char PiToken = 'P';

constexpr bool IsLetter(char c) {
    return c >= 'A' && c <= 'Z';
}

// Per letter A to Z: whether it occurs in a function name, in PI or in a
// variable. Any other letter can never be part of a valid formula, so it is
// refused up front.
constexpr std::array<bool, 26> AllowedLetters = [] {
    std::array<bool, 26> allowed{};
    const auto allow = [&allowed](std::string_view letters) {
        for (const char c : letters) {
            if (IsLetter(c)) {
                allowed[static_cast<std::size_t>(c - 'A')] = true;
            }
        }
    };
    for (const TFunctionName& function : FunctionNames) {
        allow(function.name);
    }
    allow(PiName);
    allow(VariableLetters);
    return allowed;
}();

bool IsAllowedLetter(char c) {
    return IsLetter(c) && AllowedLetters[static_cast<std::size_t>(c - 'A')];
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The two-operand operators, each written as its own code.
bool IsOperator(char c) {
    const TOperationInfo* const row = FindOperation(static_cast<unsigned char>(c));
    return row != nullptr && row->arity == 2;
}

bool IsAllowedCharacter(char c) {
    return c == '(' || c == ')' || c == '.' || IsOperator(c) || IsDigit(c) || IsAllowedLetter(c);
}

// The length of the run of letters that starts at pos.
std::size_t LetterRunLength(const std::string& text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && IsLetter(text[end])) {
        ++end;
    }
    return end - pos;
}

// The token a run of letters stands for, or 0 when the run is no name of the
// language. A function name counts only when "(" follows it at once.
unsigned char NameToken(const std::string& text, std::size_t pos, std::size_t length) {
    const std::string_view run(text.data() + pos, length);
    if (length == 1) {
        return IsVariableLetter(run[0]) ? static_cast<unsigned char>(run[0]) : 0;
    }
    if (run == PiName) {
        return PiToken;
    }
    const bool parenthesisFollows = pos + length < text.size() && text[pos + length] == '(';
    if (!parenthesisFollows) {
        return 0;
    }
    for (const TFunctionName& function : FunctionNames) {
        if (function.name == run) {
            return function.code;
        }
    }
    return 0;
}

// Operators, points, names and the balance of parentheses. The order of "("
// and ")" is left to the compiler, which meets them in order anyway.
bool StructureIsValid(const std::string& text) {
    long balance = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        const bool hasNext = pos + 1 < text.size();
        const char next = hasNext ? text[pos + 1] : '\0';
        if (c == '(') {
            ++balance;
        } else if (c == ')') {
            --balance;
        } else if (IsOperator(c)) {
            // A trailing operator passes here; the evaluator finds its
            // missing operand.
            if (hasNext && (next == ')' || IsOperator(next))) {
                return false;
            }
        } else if (c == '.') {
            const bool digitBefore = pos > 0 && (IsDigit(text[pos - 1]) || text[pos - 1] == '.');
            const bool digitAfter = hasNext && (IsDigit(next) || next == '.');
            if (!digitBefore || !digitAfter) {
                return false;
            }
        } else if (IsLetter(c)) {
            const std::size_t length = LetterRunLength(text, pos);
            if (NameToken(text, pos, length) == 0) {
                return false;
            }
            pos += length;
            continue;
        }
        ++pos;
    }
    return balance == 0;
}

// Builds the token string from a text that passed every test: signs at the
// start or after "(" become negation or vanish, names become single bytes.
std::string Tokenize(const std::string& text) {
    std::string tokens;
    tokens.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        const bool signPosition = pos == 0 || text[pos - 1] == '(';
        if (c == '-' && signPosition) {
            tokens.push_back(static_cast<char>(NegCode));
        } else if (c == '+' && signPosition) {
            // A leading plus changes nothing.
        } else if (IsLetter(c)) {
            const std::size_t length = LetterRunLength(text, pos);
            tokens.push_back(static_cast<char>(NameToken(text, pos, length)));
            pos += length;
            continue;
        } else {
            tokens.push_back(c);
        }
        ++pos;
    }
    return tokens;
}

} // namespace

std::string NormalizeFormula(std::string_view formula) {
    const std::string failed(ErrorText(TFormulaError::MalformedFormula));
    if (formula.empty()) {
        return failed;
    }

    // Upper case, then the decimal comma and the character set.
    std::string text(formula);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    for (char& c : text) {
        if (c == ',') {
            c = '.';
        }
        if (!IsAllowedCharacter(c)) {
            return failed;
        }
    }

    if (!StructureIsValid(text)) {
        return failed;
    }
    return Tokenize(text);
}

bool ScanToken(std::string_view tokens, int position, TToken& token) {
    if (position < 1 || static_cast<std::size_t>(position) > tokens.size()) {
        return false;
    }
    const std::size_t start = static_cast<std::size_t>(position) - 1;
    const char first = tokens[start];
    if (!IsDigit(first) && first != '.') {
        token.kind = first;
        return true;
    }

    std::size_t end = start;
    int points = 0;
    int digits = 0;
    while (end < tokens.size() && (IsDigit(tokens[end]) || tokens[end] == '.')) {
        if (tokens[end] == '.') {
            ++points;
        } else {
            ++digits;
        }
        ++end;
    }
    token.length = static_cast<int>(end - start);
    if (points > 1 || digits == 0) {
        token.kind = '#';
        return true;
    }

    // from_chars rounds correctly and always reads "." as the point, whatever
    // locale the program runs in.
    const char* const begin = tokens.data() + start;
    const char* const last = tokens.data() + end;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(begin, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Out of range is either too large (a nonzero digit before the point)
        // or so small that it rounds to zero, which is no fault.
        bool large = false;
        for (const char* c = begin; c != last && *c != '.'; ++c) {
            large = large || *c != '0';
        }
        if (large) {
            RaiseFault(TFaultKind::Overflow);
        }
        value = 0.0;
    } else if (result.ec != std::errc{} || result.ptr != last) {
        token.kind = '#';
        return true;
    }
    token.kind = '$';
    token.value = value;
    return true;
}

} // namespace zeroset
