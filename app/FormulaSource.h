// A formula read from a file, for --formula-file and the panel's "Open
// formula…": read, compiled once, and shown in the formula field by a text
// that stands for it.
#pragma once

#include "app/Job.h"

#include <QString>
#include <string>
#include <variant>

namespace zeroset {

// A formula file read and compiled.
struct TFormulaFromFile {
    // The compiled formula, Error None, not yet tied to a field text
    // (Formula empty, Filled false).
    TFormulaCache Formula;
    // The formula as the file gives it, its comment lines dropped and its
    // lines joined: in the formula language without blanks, as a tape with
    // "; " between its instructions.
    std::string Text;
    // Whether the file is a tape of instructions rather than the language.
    bool Tape = false;
    // Its instructions (a tape) or characters (the language, in Text).
    std::size_t Length = 0;
};

// Reads and compiles the formula of the file at path. On failure gives why,
// naming the file: "cannot read 'PATH': REASON", "'PATH', line N: WHY" or
// "'PATH': WHY" for a number beyond the range of doubles.
std::variant<TFormulaFromFile, QString> ReadFormulaFile(const QString& path);

// formula made the cache of a field that reads fieldText: a job with those
// fields takes the file's compiled formula as it stands.
TFormulaCache FormulaFileCache(TFormulaFromFile formula, const std::string& fieldText);

} // namespace zeroset
