#include "expr/FormulaScanner.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaError.h"
#include "expr/FormulaVariables.h"
#include "expr/Operations.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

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

// The two-operand operators, each written as its own code (min and max are
// named, and no operator).
bool IsOperator(char c) {
    const TOperationInfo* const row = FindOperation(static_cast<unsigned char>(c));
    return row != nullptr && row->arity == 2 && row->name.empty();
}

bool IsAllowedCharacter(char c) {
    return c == '(' || c == ')' || c == '.' || c == ArgumentSeparator || IsOperator(c) ||
           IsDigit(c) || IsAllowedLetter(c);
}

// The name of a function of an argument list (min, max).
bool IsListFunctionName(std::string_view run) {
    return std::any_of(FunctionNames.begin(), FunctionNames.end(),
                       [run](const TFunctionName& function) {
                           return function.name == run && IsListFunctionCode(function.code);
                       });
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

// A fault of the text: the byte it lies at (or the text's length, for
// something missing at the end) and why.
struct TTextFault {
    std::size_t byte;
    std::string why;
};

std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

bool IsFunctionName(std::string_view run) {
    return std::any_of(FunctionNames.begin(), FunctionNames.end(),
                       [run](const TFunctionName& function) { return function.name == run; });
}

// The functions of one operand as a user types them: "sin, cos, ...".
std::string FunctionList() {
    std::string list;
    for (const TFunctionName& function : FunctionNames) {
        if (IsListFunctionCode(function.code)) {
            continue;
        }
        if (!list.empty()) {
            list += ", ";
        }
        for (const char c : function.name) {
            list.push_back(static_cast<char>(c - 'A' + 'a'));
        }
    }
    return list;
}

// Why the character at byte fails the character pass. original is the text
// as typed, text the same bytes upper-cased.
std::string WhyNotAllowed(std::string_view original, const std::string& text, std::size_t byte) {
    const char c = text[byte];
    if (c == ' ') {
        // A blank after a function name is most likely "sin x".
        std::size_t start = byte;
        while (start > 0 && IsLetter(text[start - 1])) {
            --start;
        }
        const std::string_view run(text.data() + start, byte - start);
        if (run.size() > 1 && IsFunctionName(run)) {
            const std::string name(original.substr(start, byte - start));
            return "a function name must be followed at once by \"(\", as in " + name +
                   "(x); blanks are not allowed";
        }
        return byte + 1 == text.size() ? "blanks are not allowed, not even at the end"
                                       : "blanks are not allowed in a formula";
    }
    const auto byteValue = static_cast<unsigned char>(c);
    if (byteValue >= 0x80) {
        std::size_t end = byte + 1;
        while (end < original.size() &&
               (static_cast<unsigned char>(original[end]) & 0xC0) == 0x80) {
            ++end;
        }
        return Quoted(original.substr(byte, end - byte)) +
               " is not allowed: a formula holds only letters a to z, digits and . , + - * / ^ ( )";
    }
    if (IsLetter(c)) {
        return "the letter " + Quoted(original.substr(byte, 1)) +
               " is no variable and occurs in no function name";
    }
    if (c == '=') {
        return "write only the left side F of F(x,y,z)=0, without \"=\"";
    }
    if (c == '[' || c == ']' || c == '{' || c == '}') {
        return "only round parentheses ( ) group a formula";
    }
    if (byteValue < 0x20 || byteValue == 0x7F) {
        return "control characters such as tabs are not allowed in a formula";
    }
    return Quoted(original.substr(byte, 1)) + " is not allowed in a formula";
}

// Why a run of letters is no name of the language. Called only for runs
// NameToken refused.
TTextFault WhyNoName(std::string_view original, const std::string& text, std::size_t pos,
                     std::size_t length) {
    const std::string_view run(text.data() + pos, length);
    const std::string typed = Quoted(original.substr(pos, length));
    if (length == 1) {
        std::string why = typed + " is not a variable: the variables are x, y, z, k, n, r, s and t";
        if (run == "E") {
            why += "; for e to a power write exp(...)";
        }
        return {pos, why};
    }
    if (IsFunctionName(run)) {
        // Right where its "(" should be.
        return {pos + length, "a function name must be followed at once by \"(\", as in " +
                                  std::string(original.substr(pos, length)) + "(x)"};
    }
    // A function name run together with its argument, as in sinx: the
    // longest name that fits (sqrtx is sqrt, not sqr).
    std::size_t longest = 0;
    for (const TFunctionName& function : FunctionNames) {
        if (run.starts_with(function.name) && function.name.size() > longest &&
            std::all_of(run.begin() + static_cast<std::ptrdiff_t>(function.name.size()), run.end(),
                        [](char c) { return IsVariableLetter(c) || c == 'P' || c == 'I'; })) {
            longest = function.name.size();
        }
    }
    if (longest > 0) {
        const std::string name(original.substr(pos, longest));
        return {pos, typed + " is no name: a function's argument goes in parentheses, as in " +
                         name + "(x)"};
    }
    bool variablesAndPi = true;
    for (std::size_t n = 0; n < run.size() && variablesAndPi; ++n) {
        if (run.substr(n).starts_with(PiName)) {
            ++n;
            continue;
        }
        variablesAndPi = IsVariableLetter(run[n]);
    }
    if (variablesAndPi) {
        return {pos, typed + " is no name: write a product with \"*\", as in x*y"};
    }
    return {pos, typed + " is no function, variable or pi; the functions are " + FunctionList()};
}

// Operators, points, names and the balance of parentheses. The order of "("
// and ")" is left to the compiler, which meets them in order anyway. Gives
// the first fault, or nothing for a valid text.
std::optional<TTextFault> FindStructureFault(std::string_view original, const std::string& text) {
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
            if (hasNext && (next == ')' || next == ArgumentSeparator)) {
                return TTextFault{pos + 1, Quoted(std::string(1, next)) +
                                               " cannot follow the operator \"" +
                                               std::string(1, c) + "\": an operand is missing"};
            }
            if (hasNext && IsOperator(next)) {
                if (c == '*' && next == '*') {
                    return TTextFault{pos + 1, "\"**\" is no operator: write a power as x^2"};
                }
                if (next == '-' || next == '+') {
                    return TTextFault{pos + 1, "a sign may only begin the formula or follow "
                                               "\"(\": write 2*(-x), not 2*-x"};
                }
                return TTextFault{pos + 1, Quoted(std::string(1, next)) +
                                               " cannot follow the operator " +
                                               Quoted(std::string(1, c)) +
                                               ": an operand is missing between them"};
            }
        } else if (c == ArgumentSeparator) {
            if (pos == 0 || text[pos - 1] == '(' || text[pos - 1] == ArgumentSeparator) {
                return TTextFault{pos, "an argument of min or max is missing before this \";\""};
            }
            if (!hasNext || next == ')' || next == ArgumentSeparator) {
                return TTextFault{pos, "an argument of min or max is missing after this \";\""};
            }
        } else if (c == '.') {
            const bool digitBefore = pos > 0 && (IsDigit(text[pos - 1]) || text[pos - 1] == '.');
            const bool digitAfter = hasNext && (IsDigit(next) || next == '.');
            if (!digitBefore) {
                return TTextFault{pos,
                                  "a decimal point needs a digit before it: write 0.5, not .5"};
            }
            if (!digitAfter) {
                return TTextFault{pos, "a decimal point needs a digit after it: write 5 or 5.0, "
                                       "not 5."};
            }
        } else if (IsLetter(c)) {
            const std::size_t length = LetterRunLength(text, pos);
            if (NameToken(text, pos, length) == 0) {
                return WhyNoName(original, text, pos, length);
            }
            pos += length;
            continue;
        }
        ++pos;
    }
    if (balance == 0) {
        return std::nullopt;
    }
    // The parenthesis without a partner: the first ")" with no "(" open
    // before it, or else the first "(" that is never closed.
    std::vector<std::size_t> open;
    for (std::size_t n = 0; n < text.size(); ++n) {
        if (text[n] == '(') {
            open.push_back(n);
        } else if (text[n] == ')') {
            if (open.empty()) {
                return TTextFault{n, "this \")\" has no \"(\" before it"};
            }
            open.pop_back();
        }
    }
    return TTextFault{open.front(), "this \"(\" is never closed"};
}

// Builds the token string from a text that passed every test: signs at the
// start or after "(" become negation or vanish, names become single bytes.
// positions, when given, gets the character each token came from.
std::string Tokenize(std::string_view original, const std::string& text,
                     TTokenPositions* positions) {
    std::string tokens;
    tokens.reserve(text.size());
    const auto emit = [&](char token, std::size_t pos) {
        tokens.push_back(token);
        if (positions != nullptr) {
            positions->push_back(CharacterNumber(original, pos));
        }
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        const bool signPosition =
            pos == 0 || text[pos - 1] == '(' || text[pos - 1] == ArgumentSeparator;
        if (c == '-' && signPosition) {
            emit(static_cast<char>(NegCode), pos);
        } else if (c == '+' && signPosition) {
            // A leading plus changes nothing.
        } else if (IsLetter(c)) {
            const std::size_t length = LetterRunLength(text, pos);
            emit(static_cast<char>(NameToken(text, pos, length)), pos);
            pos += length;
            continue;
        } else {
            emit(c, pos);
        }
        ++pos;
    }
    return tokens;
}

// Per byte: whether the innermost parenthesis open there is that of min or
// max, so that ";" separates arguments there.
std::vector<bool> DirectlyInArgumentList(const std::string& text) {
    std::vector<bool> inList(text.size(), false);
    std::vector<bool> open;
    for (std::size_t n = 0; n < text.size(); ++n) {
        if (text[n] == '(') {
            std::size_t start = n;
            while (start > 0 && IsLetter(text[start - 1])) {
                --start;
            }
            open.push_back(IsListFunctionName(std::string_view(text).substr(start, n - start)));
        } else if (text[n] == ')' && !open.empty()) {
            open.pop_back();
        }
        inList[n] = !open.empty() && open.back();
    }
    return inList;
}

// A comma between two digits, which is a number's decimal comma.
bool IsDecimalComma(const std::string& text, std::size_t n) {
    return n > 0 && IsDigit(text[n - 1]) && n + 1 < text.size() && IsDigit(text[n + 1]);
}

// A letter that occurs in the names of min and max and in no other name.
bool IsListOnlyLetter(char c) {
    if (!IsLetter(c) || IsVariableLetter(c) || PiName.find(c) != std::string_view::npos) {
        return false;
    }
    bool inList = false;
    bool inOther = false;
    for (const TFunctionName& function : FunctionNames) {
        const bool holds = function.name.find(c) != std::string_view::npos;
        (IsListFunctionCode(function.code) ? inList : inOther) |= holds;
    }
    return inList && !inOther;
}

// Whether the letter at n begins a run of letters that is exactly the name of
// min or max, followed at once by "(".
bool BeginsListName(const std::string& text, std::size_t n) {
    if (n > 0 && IsLetter(text[n - 1])) {
        return false;
    }
    const std::size_t length = LetterRunLength(text, n);
    return IsListFunctionName(std::string_view(text).substr(n, length)) &&
           n + length < text.size() && text[n + length] == '(';
}

} // namespace

int CharacterNumber(std::string_view text, std::size_t byte) noexcept {
    int number = 1;
    for (std::size_t n = 0; n < byte && n < text.size(); ++n) {
        if ((static_cast<unsigned char>(text[n]) & 0xC0) != 0x80) {
            ++number;
        }
    }
    // Past the end each missing byte counts as one more character.
    if (byte > text.size()) {
        number += static_cast<int>(byte - text.size());
    }
    return number;
}

std::string NormalizeFormula(std::string_view formula) {
    return NormalizeFormula(formula, nullptr, nullptr);
}

std::string NormalizeFormula(std::string_view formula, TTokenPositions* positions,
                             TFormulaPlace* place) {
    const std::string failed(ErrorText(TFormulaError::MalformedFormula));
    const auto fail = [&](std::size_t byte, std::string why) {
        if (place != nullptr) {
            *place = TFormulaPlace{CharacterNumber(formula, byte), std::move(why)};
        }
        return failed;
    };
    if (positions != nullptr) {
        positions->clear();
    }
    if (formula.empty()) {
        return fail(0, "the formula is empty");
    }

    // Upper case, then the decimal comma and the character set. Both keep
    // every byte where it was, so a byte of text is the byte of the formula
    // at the same index.
    std::string text(formula);
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    const std::vector<bool> inList = DirectlyInArgumentList(text);
    for (std::size_t n = 0; n < text.size(); ++n) {
        char& c = text[n];
        if (c == ',') {
            if (inList[n] && !IsDecimalComma(text, n)) {
                return fail(n, "the arguments of min and max are separated by \";\", as in "
                               "max(x;y): \",\" is the decimal comma");
            }
            c = '.';
        }
        // ";" outside the parentheses of min and max, and a letter that only
        // their names hold anywhere but in them, are characters of no formula.
        if ((c == ArgumentSeparator && !inList[n]) ||
            (!IsAllowedCharacter(c) || (IsListOnlyLetter(c) && !BeginsListName(text, n)))) {
            return fail(n, WhyNotAllowed(formula, text, n));
        }
    }

    if (std::optional<TTextFault> fault = FindStructureFault(formula, text)) {
        return fail(fault->byte, std::move(fault->why));
    }
    return Tokenize(formula, text, positions);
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
