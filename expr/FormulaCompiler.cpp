#include "expr/FormulaCompiler.h"

#include "expr/FormulaScanner.h"
#include "expr/FormulaVariables.h"
#include "expr/Operations.h"

#include <array>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace zeroset {

namespace {

constexpr unsigned char OpenParenthesis = '(';

// The most items a formula may have: the last slot of the compiled form always
// keeps its end marker.
constexpr int MaxItems = MaxFormulaItems - 1;
constexpr int MaxOperators = 255;

bool IsFunction(unsigned char code) {
    return IsFunctionCode(code);
}

// The two-operand operators, negation and the functions (the rows of the
// operation table): everything the operator stack holds besides "(".
bool IsOperatorOrFunction(unsigned char code) {
    return FindOperation(code) != nullptr;
}

// Whether an incoming operator, negation or function first pops the code on
// top of the operator stack. This table alone fixes precedence and
// associativity: "^" pops "^" (left-associative, 2^3^2 is 64); "*" and "/" pop
// no negation, so -x*y negates the product; a function pops only functions,
// as its argument is parenthesised anyway; nothing pops "(".
bool Pops(unsigned char incoming, unsigned char top) {
    switch (incoming) {
    case '+':
    case '-':
    case NegCode:
        return top == '+' || top == '-' || top == '*' || top == '/' || top == '^' ||
               top == NegCode || IsFunction(top);
    case '*':
    case '/':
        return top == '*' || top == '/' || top == '^' || IsFunction(top);
    case '^':
        return top == '^' || IsFunction(top);
    default:
        return IsFunction(top);
    }
}

// The compiled form being written and the operator stack, both fixed-size; a
// formula that would need more room is refused rather than overrun. Each
// item and each stacked operator keeps the token it came from, so that a
// fault can be placed.
class TCompilation {
public:
    explicit TCompilation(TCompiledFormula& compiled) : compiled_(compiled) {
        compiled_.items.fill(TFormulaItem{EndMarker, 0.0});
    }

    bool Append(unsigned char code, double value, int token) {
        if (itemCount_ == MaxItems) {
            return false;
        }
        itemTokens_[static_cast<std::size_t>(itemCount_)] = token;
        compiled_.items[static_cast<std::size_t>(itemCount_++)] = TFormulaItem{code, value};
        return true;
    }

    bool Push(unsigned char code, int token) {
        if (operatorCount_ == MaxOperators) {
            return false;
        }
        operatorTokens_[static_cast<std::size_t>(operatorCount_)] = token;
        operators_[static_cast<std::size_t>(operatorCount_++)] = code;
        return true;
    }

    bool Empty() const { return operatorCount_ == 0; }
    unsigned char Top() const { return operators_[static_cast<std::size_t>(operatorCount_ - 1)]; }
    int TopToken() const { return operatorTokens_[static_cast<std::size_t>(operatorCount_ - 1)]; }
    void Drop() { --operatorCount_; }

    // Moves the top of the operator stack to the compiled form.
    bool PopToItems() {
        const unsigned char code = Top();
        const int token = TopToken();
        Drop();
        return Append(code, 0.0, token);
    }

    int ItemCount() const { return itemCount_; }
    int ItemToken(int item) const { return itemTokens_[static_cast<std::size_t>(item)]; }

private:
    TCompiledFormula& compiled_;
    int itemCount_ = 0;
    std::array<int, MaxItems> itemTokens_{};
    std::array<unsigned char, MaxOperators> operators_{};
    std::array<int, MaxOperators> operatorTokens_{};
    int operatorCount_ = 0;
};

// Why compiling stopped, and at which token (an index of the token string).
struct TCompileFault {
    TFormulaError error = TFormulaError::None;
    int token = 0;
    const char* why = "";
};

// Compiles the token string; the fault, if any, with its token.
TCompileFault CompileTokens(const std::string& tokens, TCompilation& compilation) {
    const auto malformed = [](int token, const char* why) {
        return TCompileFault{TFormulaError::MalformedFormula, token, why};
    };
    constexpr const char* TooLong =
        "the formula is too long: it needs more than 255 items or open operators";
    TToken token;
    int position = 1;
    while (ScanToken(tokens, position, token)) {
        const auto kind = static_cast<unsigned char>(token.kind);
        const int index = position - 1;
        switch (kind) {
        case '#':
            return {TFormulaError::MalformedNumber, index, nullptr};
        case '$':
            if (!compilation.Append('$', token.value, index)) {
                return malformed(index, TooLong);
            }
            position += token.length;
            continue;
        case 'P':
            if (!compilation.Append('$', std::numbers::pi, index)) {
                return malformed(index, TooLong);
            }
            break;
        case OpenParenthesis:
            if (!compilation.Push(OpenParenthesis, index)) {
                return malformed(index, TooLong);
            }
            break;
        case ')':
            while (!compilation.Empty() && compilation.Top() != OpenParenthesis) {
                if (!compilation.PopToItems()) {
                    return malformed(index, TooLong);
                }
            }
            if (compilation.Empty()) {
                // A ")" with no "(" before it, as in )( .
                return malformed(index, "this \")\" has no \"(\" before it");
            }
            compilation.Drop();
            break;
        default:
            if (IsVariableLetter(token.kind)) {
                if (!compilation.Append(kind, 0.0, index)) {
                    return malformed(index, TooLong);
                }
                break;
            }
            if (!IsOperatorOrFunction(kind)) {
                // The normaliser never lets another byte through.
                return malformed(index, "this character is not allowed in a formula");
            }
            while (!compilation.Empty() && Pops(kind, compilation.Top())) {
                if (!compilation.PopToItems()) {
                    return malformed(index, TooLong);
                }
            }
            if (!compilation.Push(kind, index)) {
                return malformed(index, TooLong);
            }
            break;
        }
        ++position;
    }

    const int end = static_cast<int>(tokens.size()) - 1;
    while (!compilation.Empty() && compilation.Top() != OpenParenthesis) {
        if (!compilation.PopToItems()) {
            return malformed(end, TooLong);
        }
    }
    if (!compilation.Empty()) {
        return malformed(compilation.TopToken(), "this \"(\" is never closed");
    }
    return {};
}

// The number at token index as typed: the run of digits, points and commas
// of the formula from that character on.
std::string NumberAsTyped(std::string_view formula, int character) {
    std::size_t start = static_cast<std::size_t>(character - 1);
    std::size_t end = start;
    while (end < formula.size() && ((formula[end] >= '0' && formula[end] <= '9') ||
                                    formula[end] == '.' || formula[end] == ',')) {
        ++end;
    }
    return std::string(formula.substr(start, end - start));
}

} // namespace

TFormulaError CompileFormula(std::string_view formula, TCompiledFormula& compiled) {
    return CompileFormula(formula, compiled, nullptr);
}

TFormulaError CompileFormula(std::string_view formula, TCompiledFormula& compiled,
                             TFormulaPlace* place, std::vector<int>* itemPositions) {
    TTokenPositions positions;
    const std::string tokens = NormalizeFormula(formula, &positions, place);
    if (tokens == ErrorText(TFormulaError::MalformedFormula)) {
        return TFormulaError::MalformedFormula;
    }
    if (tokens.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        // Positions are counted in int; no formula that long is meaningful.
        if (place != nullptr) {
            *place = TFormulaPlace{1, "the formula is too long"};
        }
        return TFormulaError::MalformedFormula;
    }

    TCompilation compilation(compiled);
    const TCompileFault fault = CompileTokens(tokens, compilation);
    const auto character = [&positions](int token) {
        return positions[static_cast<std::size_t>(token)];
    };
    if (fault.error != TFormulaError::None) {
        if (place != nullptr) {
            const int at = character(fault.token);
            if (fault.error == TFormulaError::MalformedNumber) {
                const std::string number = NumberAsTyped(formula, at);
                *place = TFormulaPlace{at, "\"" + number +
                                               "\" is no number: it has more than one decimal "
                                               "point"};
            } else {
                *place = TFormulaPlace{at, fault.why};
            }
        }
        return fault.error;
    }
    if (itemPositions != nullptr) {
        itemPositions->clear();
        for (int item = 0; item < compilation.ItemCount(); ++item) {
            itemPositions->push_back(character(compilation.ItemToken(item)));
        }
    }
    return TFormulaError::None;
}

} // namespace zeroset
