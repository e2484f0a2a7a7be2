#include "expr/FormulaPlace.h"

#include "expr/FormulaCompiler.h"
#include "expr/FormulaScanner.h"
#include "expr/FormulaVariables.h"
#include "expr/Operations.h"

#include <cstddef>

namespace zeroset {

namespace {

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.';
}

// A token after which a value is complete: a number's last character, a
// variable, pi or ")".
bool EndsOperand(char token) {
    return IsNumberChar(token) || IsVariableLetter(token) || token == 'P' || token == ')';
}

// A token that begins a value: a number, a variable, pi, "(", negation or a
// function.
bool BeginsOperand(char token) {
    return IsNumberChar(token) || IsVariableLetter(token) || token == 'P' || token == '(' ||
           IsFunctionCode(static_cast<unsigned char>(token)) ||
           static_cast<unsigned char>(token) == NegCode;
}

// The name of the function whose item stands at character, as typed.
std::string_view TypedName(std::string_view formula, int character) {
    const std::size_t start = static_cast<std::size_t>(character - 1);
    std::size_t end = start;
    while (end < formula.size() && ((formula[end] >= 'a' && formula[end] <= 'z') ||
                                    (formula[end] >= 'A' && formula[end] <= 'Z'))) {
        ++end;
    }
    return formula.substr(start, end - start);
}

// Why an operation found fewer operands than it takes.
std::string WhyMissing(std::string_view formula, const TOperationInfo& operation, int character) {
    const std::string typed(formula.substr(static_cast<std::size_t>(character - 1), 1));
    const int characters = CharacterNumber(formula, formula.size()) - 1;
    if (operation.code == NegCode) {
        return "\"-\" has nothing to negate";
    }
    if (operation.arity == 1) {
        const std::string name(TypedName(formula, character));
        return "the parentheses of \"" + name +
               "\" are empty: a function needs an argument, as in " + name + "(x)";
    }
    if (character == characters) {
        return "\"" + typed + "\" ends the formula: its right operand is missing";
    }
    if (character == 1) {
        return "\"" + typed + "\" begins the formula: its left operand is missing";
    }
    return "\"" + typed + "\" is missing an operand";
}

} // namespace

TFormulaPlace LocateOperandFault(std::string_view formula) {
    TCompiledFormula compiled;
    std::vector<int> positions;
    if (CompileFormula(formula, compiled, nullptr, &positions) != TFormulaError::None) {
        return {};
    }

    // Pass 1: a function with empty parentheses. It may take its operand
    // from further left (x+sin() applies sin to x and leaves "+" short),
    // yet the empty parentheses are the mistake to show.
    TTokenPositions characters;
    const std::string tokens = NormalizeFormula(formula, &characters, nullptr);
    for (std::size_t n = 0; n + 2 < tokens.size(); ++n) {
        const auto code = static_cast<unsigned char>(tokens[n]);
        if (IsFunctionCode(code) && tokens[n + 1] == '(' && tokens[n + 2] == ')') {
            return {characters[n], WhyMissing(formula, *FindOperation(code), characters[n])};
        }
    }

    // Pass 2: the values on the stack, item by item, as the evaluator counts
    // them; the first item short of operands is where it stops.
    int depth = 0;
    for (std::size_t item = 0; item < positions.size(); ++item) {
        const unsigned char code = compiled.items[item].code;
        const TOperationInfo* const operation = FindOperation(code);
        if (operation == nullptr) {
            ++depth;
            continue;
        }
        if (depth < operation->arity) {
            return {positions[item], WhyMissing(formula, *operation, positions[item])};
        }
        depth -= operation->arity - 1;
    }
    if (depth == 1) {
        return {};
    }

    // Pass 3: nothing at all, or more than one value: found on the tokens,
    // where the empty parentheses or the two operands side by side are.
    if (depth == 0) {
        for (std::size_t n = 0; n + 1 < tokens.size(); ++n) {
            if (tokens[n] == '(' && tokens[n + 1] == ')') {
                return {characters[n], "the formula has no value: the parentheses are empty"};
            }
        }
        return {1, "the formula has no value"};
    }
    for (std::size_t n = 1; n < tokens.size(); ++n) {
        const bool withinNumber = IsNumberChar(tokens[n - 1]) && IsNumberChar(tokens[n]);
        if (!withinNumber && EndsOperand(tokens[n - 1]) && BeginsOperand(tokens[n])) {
            return {characters[n], "an operator is missing: two operands stand side by side "
                                   "(write 2*x, not 2x)"};
        }
    }
    return {};
}

} // namespace zeroset
