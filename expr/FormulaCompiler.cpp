#include "expr/FormulaCompiler.h"

#include "expr/FormulaScanner.h"
#include "expr/FormulaVariables.h"
#include "expr/Operations.h"

#include <array>
#include <cstddef>
#include <limits>
#include <new>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

namespace zeroset {

namespace {

constexpr unsigned char OpenParenthesis = '(';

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

// The compiled form being written and the operator stack, each as long as
// the formula needs. Each item and each stacked operator keeps the token it
// came from, so that a fault can be placed. Growing them may throw
// std::bad_alloc, which CompileFormula turns into a refusal.
class TCompilation {
public:
    explicit TCompilation(TCompiledFormula& compiled) : compiled_(compiled) {
        compiled_.items.clear();
    }

    void Append(unsigned char code, double value, int token) {
        itemTokens_.push_back(token);
        compiled_.items.push_back(TFormulaItem{code, value});
    }

    void Push(unsigned char code, int token) {
        operatorTokens_.push_back(token);
        operators_.push_back(code);
        if (code == OpenParenthesis) {
            separators_.push_back(0);
        }
    }

    // Ends the compiled form with its end marker.
    void Finish() { compiled_.items.push_back(TFormulaItem{EndMarker, 0.0}); }

    bool Empty() const { return operators_.empty(); }
    unsigned char Top() const { return operators_.back(); }
    int TopToken() const { return operatorTokens_.back(); }
    void Drop() {
        if (operators_.back() == OpenParenthesis) {
            separators_.pop_back();
        }
        operators_.pop_back();
        operatorTokens_.pop_back();
    }

    // Below the "(" on top: the function it belongs to (0 if none), and the
    // token of that function.
    unsigned char BelowTop() const {
        return operators_.size() < 2 ? 0 : operators_[operators_.size() - 2];
    }
    int BelowTopToken() const { return operatorTokens_[operatorTokens_.size() - 2]; }
    // The argument separators met so far within the "(" on top.
    int& Separators() { return separators_.back(); }

    // Moves the top of the operator stack to the compiled form.
    void PopToItems() {
        const unsigned char code = Top();
        const int token = TopToken();
        Drop();
        Append(code, 0.0, token);
    }

    int ItemCount() const { return static_cast<int>(itemTokens_.size()); }
    int ItemToken(int item) const { return itemTokens_[static_cast<std::size_t>(item)]; }

private:
    TCompiledFormula& compiled_;
    std::vector<int> itemTokens_;
    std::vector<unsigned char> operators_;
    std::vector<int> operatorTokens_;
    std::vector<int> separators_; // one per "(" on the operator stack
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
    TToken token;
    int position = 1;
    while (ScanToken(tokens, position, token)) {
        const auto kind = static_cast<unsigned char>(token.kind);
        const int index = position - 1;
        switch (kind) {
        case '#':
            return {TFormulaError::MalformedNumber, index, nullptr};
        case '$':
            compilation.Append('$', token.value, index);
            position += token.length;
            continue;
        case 'P':
            compilation.Append('$', std::numbers::pi, index);
            break;
        case OpenParenthesis:
            compilation.Push(OpenParenthesis, index);
            break;
        case ')':
            while (!compilation.Empty() && compilation.Top() != OpenParenthesis) {
                compilation.PopToItems();
            }
            if (compilation.Empty()) {
                // A ")" with no "(" before it, as in )( .
                return malformed(index, "this \")\" has no \"(\" before it");
            }
            if (IsListFunctionCode(compilation.BelowTop()) && compilation.Separators() == 0) {
                return malformed(compilation.BelowTopToken(),
                                 "min and max take two or more arguments separated by \";\", as "
                                 "in max(x;y) (\",\" is the decimal comma)");
            }
            compilation.Drop();
            break;
        case ArgumentSeparator:
            // The argument before it is complete; from the second one on,
            // the function combines it with the arguments before: min(a;b;c)
            // is min(min(a;b);c). The scanner lets ";" through only directly
            // within the parentheses of min or max.
            while (!compilation.Empty() && compilation.Top() != OpenParenthesis) {
                compilation.PopToItems();
            }
            if (compilation.Empty() || !IsListFunctionCode(compilation.BelowTop())) {
                return malformed(index, "\";\" separates only the arguments of min and max");
            }
            if (compilation.Separators()++ > 0) {
                compilation.Append(compilation.BelowTop(), 0.0, index);
            }
            break;
        default:
            if (IsVariableLetter(token.kind)) {
                compilation.Append(kind, 0.0, index);
                break;
            }
            if (!IsOperatorOrFunction(kind)) {
                // The normaliser never lets another byte through.
                return malformed(index, "this character is not allowed in a formula");
            }
            while (!compilation.Empty() && Pops(kind, compilation.Top())) {
                compilation.PopToItems();
            }
            compilation.Push(kind, index);
            break;
        }
        ++position;
    }

    while (!compilation.Empty() && compilation.Top() != OpenParenthesis) {
        compilation.PopToItems();
    }
    if (!compilation.Empty()) {
        return malformed(compilation.TopToken(), "this \"(\" is never closed");
    }
    compilation.Finish();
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

namespace {

TFormulaError CompileWithinMemory(std::string_view formula, TCompiledFormula& compiled,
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

} // namespace

TFormulaError CompileFormula(std::string_view formula, TCompiledFormula& compiled,
                             TFormulaPlace* place, std::vector<int>* itemPositions) {
    try {
        return CompileWithinMemory(formula, compiled, place, itemPositions);
    } catch (const std::bad_alloc&) {
        // A formula this long does not fit the memory, as text turned into
        // tokens or as compiled items: refused, and what was built given back.
        compiled.items = {TFormulaItem{}};
        if (place != nullptr) {
            *place = TFormulaPlace{1, "the formula is too long: it does not fit the memory "
                                      "available"};
        }
        return TFormulaError::MalformedFormula;
    }
}

} // namespace zeroset
