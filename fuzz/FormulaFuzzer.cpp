// Arbitrary bytes as formula text through normalising, compiling and
// evaluating at a few points, node by node and as a row. Besides the
// sanitizers' own checks it traps when an answer leaves the system's
// contract: a token string holding a byte the language has no use for, an
// error kind outside the list, a compiled form without its final end marker,
// an arithmetic fault of an unknown kind, a clean row of the row evaluator
// that differs from the node-by-node values or hides an error or fault, and a
// place of an error (of a formula that does not compile, or of an operand
// missing or left over) outside the formula or after a character that would
// shift the caret under it.
//
// A whole power may take up to 2^31 products; a watchdog requests a stop when
// an input runs longer than a second, which such a loop obeys within a few
// milliseconds, so every input stays fast and the stop paths are fuzzed too.
#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "expr/BatchEvaluator.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "expr/FormulaEvaluator.h"
#include "expr/FormulaPlace.h"
#include "expr/FormulaScanner.h"
#include "expr/Operations.h"
#include "fuzz/InputWatchdog.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zeroset;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool IsTokenByte(unsigned char c) {
    constexpr std::string_view Plain = "0123456789.+-*/^()KNRSTXYZP";
    return Plain.find(static_cast<char>(c)) != std::string_view::npos || c == NegCode ||
           IsFunctionCode(c) || c == MinCode || c == MaxCode ||
           c == static_cast<unsigned char>(ArgumentSeparator);
}

void RequireKnownFault(const TArithmeticFault& fault) {
    const TFaultKind kind = fault.Kind();
    Require(kind == TFaultKind::DivisionByZero || kind == TFaultKind::Overflow ||
            kind == TFaultKind::InvalidOperation);
    Require(!FaultText(kind).empty());
}

// The token string is either the refusal or made of the language's bytes only,
// and ScanToken walks it to the end.
bool CheckNormalized(std::string_view text) {
    const std::string tokens = NormalizeFormula(text);
    if (tokens == ErrorText(TFormulaError::MalformedFormula)) {
        return false;
    }
    Require(tokens.size() <= text.size());
    for (const char c : tokens) {
        Require(IsTokenByte(static_cast<unsigned char>(c)));
    }
    TToken token;
    int position = 1;
    int steps = 0;
    try {
        while (ScanToken(tokens, position, token)) {
            const bool number = token.kind == '$' || token.kind == '#';
            Require(!number || (token.length >= 1 &&
                                position + token.length - 1 <= static_cast<int>(tokens.size())));
            position += number ? token.length : 1;
            Require(++steps <= static_cast<int>(tokens.size()));
        }
    } catch (const TArithmeticFault& fault) {
        Require(fault.Kind() == TFaultKind::Overflow);
    }
    return true;
}

// The row evaluator over a row of y positions against EvaluateFormula at each
// of them: a clean row must hold their values bit for bit, with no error and
// no fault at any point. A stop request may end either side early.
void CheckRow(const TCompiledFormula& compiled, TFormulaVariables vars) {
    static const double Ys[] = {-1.0, 0.0, 0.5, 2.0, 171.0};
    TBatchEvaluator batch(compiled);
    double out[std::size(Ys)] = {};
    if (!batch.Usable() || !batch.EvaluateRow(vars, Ys, out)) {
        return;
    }
    for (std::size_t l = 0; l < std::size(Ys); ++l) {
        vars.Y = Ys[l];
        TFormulaError error = TFormulaError::None;
        double value = 0.0;
        try {
            value = EvaluateFormula(compiled, vars, error);
        } catch (const TJobStopped&) {
            return;
        } catch (const TArithmeticFault&) {
            Require(false);
        }
        Require(error == TFormulaError::None);
        Require(std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(out[l]));
    }
}

// A character number lies within the formula: from its first character to
// one past its last, counted in code points, or 0 when none is known. The
// error's detail shows the formula and a caret under the place, one column
// per byte: every character before the place must be a single byte for the
// caret to land there.
void CheckCharacter(std::string_view text, int character) {
    int characters = 0;
    for (const char c : text) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    Require(character >= 0 && character <= characters + 1);
    for (int n = 0; n < character - 1; ++n) {
        Require(static_cast<unsigned char>(text[static_cast<std::size_t>(n)]) < 0x80);
    }
}

// The same for a place, which explains itself whenever it names one.
void CheckPlace(std::string_view text, const TFormulaPlace& place) {
    CheckCharacter(text, place.Character);
    Require(place.Character == 0 || !place.Explanation.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::TInputWatch watch;

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool normalized = CheckNormalized(text);

    TCompiledFormula compiled;
    TFormulaError compileError = TFormulaError::None;
    try {
        compileError = CompileFormula(text, compiled);
    } catch (const TArithmeticFault& fault) {
        Require(fault.Kind() == TFaultKind::Overflow);
        return 0;
    }
    Require(compileError == TFormulaError::None || IsCompileError(compileError));
    Require(normalized || compileError == TFormulaError::MalformedFormula);

    // The overload that tells the place gives the same answer, and a place
    // within the formula; the positions of a compiled formula's items too.
    TCompiledFormula placed;
    TFormulaPlace place;
    std::vector<int> itemPositions;
    Require(CompileFormula(text, placed, &place, &itemPositions) == compileError);
    if (compileError != TFormulaError::None) {
        CheckPlace(text, place);
        return 0;
    }
    Require(place == TFormulaPlace{});
    for (const int position : itemPositions) {
        CheckCharacter(text, position);
    }
    Require(!compiled.items.empty() && compiled.items.back().code == EndMarker);

    static const TFormulaVariables Points[] = {
        {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
        {1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0},
        {-1.0, 0.5, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0},
        {0.3, -0.7, 1e-3, 2.5, -3.0, 1e300, -1e-300, 7.0},
    };
    for (const TFormulaVariables& point : Points) {
        TFormulaError error = TFormulaError::None;
        try {
            (void)EvaluateFormula(compiled, point, error);
        } catch (const TArithmeticFault& fault) {
            RequireKnownFault(fault);
            continue;
        } catch (const TJobStopped&) {
            return 0;
        }
        Require(!IsCompileError(error));
        Require(error == TFormulaError::None || !ErrorText(error).empty());
        if (error == TFormulaError::MalformedExpression) {
            CheckPlace(text, LocateOperandFault(text));
        }
        Require(static_cast<int>(error) <= static_cast<int>(TFormulaError::MalformedExpression));
    }
    for (const TFormulaVariables& point : Points) {
        CheckRow(compiled, point);
    }
    return 0;
}
