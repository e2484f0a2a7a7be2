/*
 * Reads a formula file, compiles it and ties the result to the text of a formula field.
 * ReadFormulaFile hands back either the compiled formula with a display text or a message saying
 * what failed; only a successful result goes on to FormulaFileCache, which marks it filled under
 * the field's text.
 */
#include "app/FormulaSource.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaFile.h"

#include <QFile>
#include <string_view>
#include <utility>

namespace zeroset {

std::variant<TFormulaFromFile, QString> ReadFormulaFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot read '%1': %2").arg(path, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    // readAll has no way to report an error: a failed read just looks like an empty or shorter
    // file, so the error state is asked for separately.
    if (file.error() != QFileDevice::NoError) {
        return QStringLiteral("cannot read '%1': %2").arg(path, file.errorString());
    }
    // The view borrows the memory of bytes, which must stay alive and unchanged until
    // FormulaFileText has run.
    const std::string_view content(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    TFormulaFromFile read;
    TFormulaFileFault fault;
    try {
        read.Formula.Error = CompileFormulaFile(content, read.Formula.Compiled, fault);
    } catch (const TArithmeticFault& overflow) {
        return QStringLiteral("'%1': %2").arg(path, overflow.what());
    }
    if (read.Formula.Error != TFormulaError::None) {
        return QStringLiteral("'%1', line %2: %3")
            .arg(path)
            .arg(fault.line)
            .arg(QString::fromStdString(fault.why));
    }
    TFormulaFileText shown = FormulaFileText(content);
    read.Tape = shown.tape;
    read.Text = std::move(shown.text);
    read.Length = shown.length;
    return read;
}

TFormulaCache FormulaFileCache(TFormulaFromFile formula, const std::string& fieldText) {
    TFormulaCache cache = std::move(formula.Formula);
    cache.Formula = fieldText;
    cache.Filled = true;
    cache.Compilations = 1;
    return cache;
}

} // namespace zeroset
