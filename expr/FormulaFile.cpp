/*
 * Turns the text of a formula file into the compiled postfix form, or into a one-line text for
 * display. Both entry points split the content into lines and let the first meaningful line decide
 * between tape and formula language. A tape is compiled here in two passes, first checking the
 * instructions and linking operands to earlier ones, then writing the items out in postfix order.
 * Language text is stripped of comments and blanks and handed to CompileFormula, and the place it
 * reports is mapped back to a file line. Lines and words are views into the caller's content,
 * which must stay alive throughout a call.
 */
#include "expr/FormulaFile.h"

#include "expr/FormulaPlace.h"
#include "expr/Operations.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace zeroset {

namespace {

// The pieces one after the other (chains of + on strings trip a false
// -Wrestrict warning of GCC 12 at -O3).
template <typename... TParts>
std::string Text(const TParts&... parts) {
    // The comma fold appends the parts strictly from left to right.
    std::string text;
    (text.append(parts), ...);
    return text;
}

// '\r' counts as a blank, so lines ending in "\r\n" read the same as lines ending in "\n".
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The lines of content, without their line breaks.
std::vector<std::string_view> Lines(std::string_view content) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The test is <= so that the empty rest after a final line break still counts as a line: "a\n"
    // gives "a" and "". Empty content gives one empty line, so the result is never empty.
    while (start <= content.size()) {
        const std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The words of a line, split at blanks.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t n = 0;
    while (n < line.size()) {
        while (n < line.size() && IsBlank(line[n])) {
            ++n;
        }
        const std::size_t start = n;
        while (n < line.size() && !IsBlank(line[n])) {
            ++n;
        }
        // Trailing blanks leave start at the end of the line, and no word is added for them. No
        // word is therefore ever empty, which IsComment relies on when it reads a word's first
        // character.
        if (n > start) {
            words.push_back(line.substr(start, n - start));
        }
    }
    return words;
}

bool IsComment(const std::vector<std::string_view>& words) {
    return !words.empty() && words.front().front() == '#';
}

// A tape operation: the item it becomes, and its operands (0 for a leaf).
struct TTapeOperation {
    unsigned char code = 0;
    int operands = 0;
};

// The operation of a tape line's OP, or code 0 when there is none.
TTapeOperation TapeOperation(std::string_view op) {
    if (op == "var-x") {
        return {'X', 0};
    }
    if (op == "var-y") {
        return {'Y', 0};
    }
    if (op == "var-z") {
        return {'Z', 0};
    }
    if (op == "const") {
        return {'$', 0};
    }
    if (op == "neg") {
        return {NegCode, 1};
    }
    if (op == "add") {
        return {'+', 2};
    }
    if (op == "sub") {
        return {'-', 2};
    }
    if (op == "mul") {
        return {'*', 2};
    }
    if (op == "div") {
        return {'/', 2};
    }
    // square is sqr; the rest by the names of the operation table.
    const std::string_view name = op == "square" ? std::string_view("sqr") : op;
    // Rows without a name cannot be reached by this search.
    for (const TOperationInfo& row : OperationInfos) {
        if (row.name.size() != name.size() || row.name.empty()) {
            continue;
        }
        bool same = true;
        for (std::size_t n = 0; n < name.size(); ++n) {
            // Shifts a small letter to its capital before comparing, so "sin" matches a row named
            // "SIN". A capital typed in the file is shifted out of the letters ('S' becomes '3')
            // and matches no letter.
            same = same && row.name[n] == name[n] - 'a' + 'A';
        }
        if (same) {
            return {row.code, row.arity};
        }
    }
    return {};
}

// One instruction of a tape: its item and the lines of its operands.
struct TInstruction {
    TFormulaItem item;
    // Indexes into the list of instructions, not line numbers of the file: blank and comment lines
    // do not count. A leaf leaves both unused.
    int operands[2] = {0, 0};
};

TFormulaError Fail(TFormulaFileFault& fault, int line, std::string why) {
    fault = TFormulaFileFault{line, std::move(why)};
    return TFormulaError::MalformedFormula;
}

// Pass 1 does not touch compiled, so a tape with a fault leaves it as it was.
TFormulaError CompileTape(const std::vector<std::string_view>& lines, TCompiledFormula& compiled,
                          TFormulaFileFault& fault) {
    // Pass 1: the instructions, each operand the index of an earlier one.
    std::vector<TInstruction> instructions;
    std::vector<int> instructionLines;
    std::unordered_map<std::string_view, int> names;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const int line = static_cast<int>(n) + 1;
        const std::vector<std::string_view> words = Words(lines[n]);
        if (words.empty() || IsComment(words)) {
            continue;
        }
        if (words.size() < 2) {
            return Fail(fault, line, "an instruction reads NAME OP ARG...");
        }
        const TTapeOperation operation = TapeOperation(words[1]);
        if (operation.code == 0) {
            return Fail(fault, line, Text("\"", words[1], "\" is no operation of a tape"));
        }
        // const has no operands on the stack but still takes one word, its number. With NAME and
        // OP added, const and neg lines have 3 words and an add line has 4.
        const std::size_t wanted =
            operation.code == '$' ? 1 : static_cast<std::size_t>(operation.operands);
        if (words.size() != wanted + 2) {
            return Fail(fault, line,
                        Text("\"", words[1], "\" takes ", std::to_string(wanted),
                             wanted == 1 ? " argument" : " arguments"));
        }
        TInstruction instruction;
        instruction.item.code = operation.code;
        if (operation.code == '$') {
            const std::string_view text = words[2];
            double value = 0.0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            // The end check refuses trailing characters, as in "1.5x". The comparison is negated
            // so that "nan", which from_chars accepts, is refused too: no comparison with it is
            // true. A number beyond the double range ends here as MalformedNumber and does not
            // raise a fault.
            if (error != std::errc{} || end != text.data() + text.size() ||
                !(std::fabs(value) <= math::Largest)) {
                fault = TFormulaFileFault{line, Text("\"", text, "\" is no number")};
                return TFormulaError::MalformedNumber;
            }
            instruction.item.value = value;
        }
        // Operands are looked up before the line's own name is recorded, so "a neg a" fails unless
        // an earlier line is named a. Each operand index is thus smaller than the instruction's
        // own, which rules out cycles and lets pass 2 end.
        for (int a = 0; a < operation.operands; ++a) {
            const auto known = names.find(words[static_cast<std::size_t>(a) + 2]);
            if (known == names.end()) {
                return Fail(fault, line,
                            Text("\"", words[static_cast<std::size_t>(a) + 2],
                                 "\" is no name of an earlier line"));
            }
            instruction.operands[a] = known->second;
        }
        // Stores the index the instruction gets from the push_back below, so the two must stay
        // together. emplace leaves an existing name alone and reports it through second.
        if (!names.emplace(words[0], static_cast<int>(instructions.size())).second) {
            return Fail(fault, line, Text("\"", words[0], "\" is named twice"));
        }
        instructions.push_back(instruction);
        instructionLines.push_back(line);
    }
    if (instructions.empty()) {
        return Fail(fault, static_cast<int>(lines.size()), "the tape has no instruction");
    }

    // Pass 2: the items in postfix order from the last instruction, each
    // operand written out where it is used (a value used twice is computed
    // twice, as the formula language would write it).
    compiled.items.clear();
    struct TVisit {
        int instruction;
        bool operandsDone;
    };
    // An explicit stack takes the place of recursion, so a long chain of instructions does not
    // deepen the call stack. For "a var-x", "b const 2", "c mul a b", c is put back marked done
    // beneath a and b, and the items come out as X, $, *. Instructions the last one does not lead
    // to are never written.
    std::vector<TVisit> pending{{static_cast<int>(instructions.size()) - 1, false}};
    while (!pending.empty()) {
        const TVisit visit = pending.back();
        pending.pop_back();
        const TInstruction& instruction = instructions[static_cast<std::size_t>(visit.instruction)];
        const TOperationInfo* const operation = FindOperation(instruction.item.code);
        const int operands = operation == nullptr ? 0 : operation->arity;
        if (visit.operandsDone || operands == 0) {
            compiled.items.push_back(instruction.item);
            continue;
        }
        pending.push_back({visit.instruction, true});
        // Pushed in reverse so that the first operand is popped, and written, first. The evaluator
        // takes the later value as the right operand, so the order decides the result of sub and
        // div.
        for (int a = operands - 1; a >= 0; --a) {
            pending.push_back({instruction.operands[a], false});
        }
    }
    compiled.items.push_back(TFormulaItem{EndMarker, 0.0});
    return TFormulaError::None;
}

// The formula language's text of lines: without comments, line breaks and
// blanks; with lineOf, the line of each character kept as well.
std::string LanguageText(const std::vector<std::string_view>& lines, std::vector<int>* lineOf) {
    std::string text;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (IsComment(Words(lines[n]))) {
            continue;
        }
        for (const char c : lines[n]) {
            // Works byte by byte: the bytes of a multibyte character are no blanks and each gets
            // its own entry, so lineOf is exactly as long as text.
            if (!IsBlank(c)) {
                text.push_back(c);
                if (lineOf != nullptr) {
                    lineOf->push_back(static_cast<int>(n) + 1);
                }
            }
        }
    }
    return text;
}

TFormulaError CompileLanguage(const std::vector<std::string_view>& lines,
                              TCompiledFormula& compiled, TFormulaFileFault& fault) {
    std::vector<int> lineOf;
    const std::string text = LanguageText(lines, &lineOf);
    TFormulaPlace place;
    const TFormulaError error = CompileFormula(text, compiled, &place);
    if (error == TFormulaError::None) {
        return error;
    }
    // The place counts characters; find the byte where that character starts.
    std::size_t byte = 0;
    // Steps over one whole UTF-8 character per turn. In "é+", character 2 is found at byte 2,
    // because the continuation byte of "é" is skipped.
    for (int character = 1; character < place.Character && byte < text.size(); ++character) {
        ++byte;
        while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) {
            ++byte;
        }
    }
    // A place one past the last character, where something is missing at the end, has no entry and
    // takes the line of the last character. With no characters at all, the last line of the file
    // is named.
    const int line = lineOf.empty()         ? static_cast<int>(lines.size())
                     : byte < lineOf.size() ? lineOf[byte]
                                            : lineOf.back();
    fault = TFormulaFileFault{line, place.Explanation};
    return error;
}

// Whether lines are a tape: the first line that is no comment and not empty
// reads "NAME OP ...".
bool IsTape(const std::vector<std::string_view>& lines) {
    for (const std::string_view line : lines) {
        const std::vector<std::string_view> words = Words(line);
        if (words.empty() || IsComment(words)) {
            continue;
        }
        // Only this one line decides. A wrong line further down a tape is reported as a tape fault
        // and not retried as formula language, while "x + 1" is language because "+" is no tape
        // operation.
        return words.size() >= 2 && TapeOperation(words[1]).code != 0;
    }
    return false;
}

} // namespace

TFormulaError CompileFormulaFile(std::string_view content, TCompiledFormula& compiled,
                                 TFormulaFileFault& fault) {
    const std::vector<std::string_view> lines = Lines(content);
    return IsTape(lines) ? CompileTape(lines, compiled, fault)
                         : CompileLanguage(lines, compiled, fault);
}

// Compiles nothing, so it also shows a file whose formula has faults.
TFormulaFileText FormulaFileText(std::string_view content) {
    const std::vector<std::string_view> lines = Lines(content);
    TFormulaFileText shown;
    shown.tape = IsTape(lines);
    if (!shown.tape) {
        shown.text = LanguageText(lines, nullptr);
        shown.length = shown.text.size();
        return shown;
    }
    for (const std::string_view line : lines) {
        const std::vector<std::string_view> words = Words(line);
        if (words.empty() || IsComment(words)) {
            continue;
        }
        // length doubles as the sign that an instruction came before: "a var-x" and "b neg a"
        // become "a var-x; b neg a" with length 2.
        if (shown.length > 0) {
            shown.text += "; ";
        }
        for (std::size_t w = 0; w < words.size(); ++w) {
            shown.text += words[w];
            if (w + 1 < words.size()) {
                shown.text += ' ';
            }
        }
        ++shown.length;
    }
    return shown;
}

} // namespace zeroset
