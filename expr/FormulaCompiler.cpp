#include "expr/FormulaCompiler.h"

#include "expr/FormulaScanner.h"
#include "expr/FormulaVariables.h"
#include "expr/Operations.h"

#include <array>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string>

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
// formula that would need more room is refused rather than overrun.
class TCompilation {
public:
    explicit TCompilation(TCompiledFormula& compiled) : compiled_(compiled) {
        compiled_.items.fill(TFormulaItem{EndMarker, 0.0});
    }

    bool Append(unsigned char code, double value) {
        if (itemCount_ == MaxItems) {
            return false;
        }
        compiled_.items[static_cast<std::size_t>(itemCount_++)] = TFormulaItem{code, value};
        return true;
    }

    bool Push(unsigned char code) {
        if (operatorCount_ == MaxOperators) {
            return false;
        }
        operators_[static_cast<std::size_t>(operatorCount_++)] = code;
        return true;
    }

    bool Empty() const { return operatorCount_ == 0; }
    unsigned char Top() const { return operators_[static_cast<std::size_t>(operatorCount_ - 1)]; }
    void Drop() { --operatorCount_; }

    // Moves the top of the operator stack to the compiled form.
    bool PopToItems() {
        const unsigned char code = Top();
        Drop();
        return Append(code, 0.0);
    }

private:
    TCompiledFormula& compiled_;
    int itemCount_ = 0;
    std::array<unsigned char, MaxOperators> operators_{};
    int operatorCount_ = 0;
};

} // namespace

TFormulaError CompileFormula(std::string_view formula, TCompiledFormula& compiled) {
    const std::string tokens = NormalizeFormula(formula);
    if (tokens == ErrorText(TFormulaError::MalformedFormula)) {
        return TFormulaError::MalformedFormula;
    }
    if (tokens.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        // Positions are counted in int; no formula that long is meaningful.
        return TFormulaError::MalformedFormula;
    }

    TCompilation compilation(compiled);
    TToken token;
    int position = 1;
    while (ScanToken(tokens, position, token)) {
        const auto kind = static_cast<unsigned char>(token.kind);
        switch (kind) {
        case '#':
            return TFormulaError::MalformedNumber;
        case '$':
            if (!compilation.Append('$', token.value)) {
                return TFormulaError::MalformedFormula;
            }
            position += token.length;
            continue;
        case 'P':
            if (!compilation.Append('$', std::numbers::pi)) {
                return TFormulaError::MalformedFormula;
            }
            break;
        case OpenParenthesis:
            if (!compilation.Push(OpenParenthesis)) {
                return TFormulaError::MalformedFormula;
            }
            break;
        case ')':
            while (!compilation.Empty() && compilation.Top() != OpenParenthesis) {
                if (!compilation.PopToItems()) {
                    return TFormulaError::MalformedFormula;
                }
            }
            if (compilation.Empty()) {
                // A ")" with no "(" before it, as in )( .
                return TFormulaError::MalformedFormula;
            }
            compilation.Drop();
            break;
        default:
            if (IsVariableLetter(token.kind)) {
                if (!compilation.Append(kind, 0.0)) {
                    return TFormulaError::MalformedFormula;
                }
                break;
            }
            if (!IsOperatorOrFunction(kind)) {
                // The normaliser never lets another byte through.
                return TFormulaError::MalformedFormula;
            }
            while (!compilation.Empty() && Pops(kind, compilation.Top())) {
                if (!compilation.PopToItems()) {
                    return TFormulaError::MalformedFormula;
                }
            }
            if (!compilation.Push(kind)) {
                return TFormulaError::MalformedFormula;
            }
            break;
        }
        ++position;
    }

    while (!compilation.Empty() && compilation.Top() != OpenParenthesis) {
        if (!compilation.PopToItems()) {
            return TFormulaError::MalformedFormula;
        }
    }
    return compilation.Empty() ? TFormulaError::None : TFormulaError::MalformedFormula;
}

} // namespace zeroset
