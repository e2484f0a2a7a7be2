// zeroset --formula-file run as a user runs it from a shell: a formula read
// from a file in either form gives what the same formula typed gives, and a
// file that cannot be read or compiled is refused naming the file and line.
#include "tests/support/ProgramTestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zeroset {
namespace {

using TRun = test::TProgramRun;

class FormulaFileCommandLineTest : public test::ProgramFolderTest {
protected:
    void Write(const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
};

// A sphere in the language over lines and as a tape, and what each gives
// against the formula typed.
TEST_F(FormulaFileCommandLineTest, EitherFormGivesThePicturesAndMeshOfTheTypedFormula) {
    Write("language.txt", "# a sphere\nx^2+y^2\n  +z^2-0.5\n");
    Write("tape.txt", "# a sphere\nx var-x\ny var-y\nz var-z\nx2 square x\ny2 square y\n"
                      "z2 square z\ns add x2 y2\nt add s z2\nr const 0.5\nf sub t r\n");
    // Each run's arguments and the file it writes, %1 the run's name.
    const struct {
        QStringList Arguments;
        QString Output;
    } runs[] = {
        {{"--render", "--nodal-points", "15", "-o", "%1.bmp"}, "%1.bmp"},
        {{"--render", "--section", "y=0.25", "--size", "60x40", "-o", "%1-s.bmp"}, "%1-s.bmp"},
        {{"--mesh", "%1.stl", "--nodal-points", "15"}, "%1.stl"},
    };
    const auto named = [](const QStringList& arguments, const QString& name) {
        QStringList made;
        for (const QString& argument : arguments) {
            made << argument.arg(name);
        }
        return made + QStringList{"--stats"};
    };
    for (const auto& run : runs) {
        const TRun typed =
            Run(named(run.Arguments, "typed") + QStringList{"--formula", "x^2+y^2+z^2-0.5"});
        ASSERT_EQ(typed.ExitCode, 0) << typed.Err.toStdString();
        for (const QString name : {"language", "tape"}) {
            const TRun fromFile =
                Run(named(run.Arguments, name) + QStringList{"--formula-file", name + ".txt"});
            ASSERT_EQ(fromFile.ExitCode, 0) << fromFile.Err.toStdString();
            EXPECT_EQ(fromFile.Out, typed.Out) << run.Output.arg(name).toStdString();
            EXPECT_EQ(Read(run.Output.arg(name)), Read(run.Output.arg("typed")))
                << run.Output.arg(name).toStdString();
        }
    }
}

TEST_F(FormulaFileCommandLineTest, RefusesFilesThatDoNotReadOrCompileNamingTheLine) {
    Write("bad-op.txt", "# comment\nx var-x\ny frob x\n");
    Write("bad-language.txt", "# comment\nx^2+\n(y\n");
    Write("sphere.txt", "x^2+y^2+z^2-0.5\n");
    struct TCase {
        QStringList arguments;
        QString error;
    };
    const TCase cases[] = {
        {{"--render", "--formula-file", "missing.txt"},
         "--formula-file: cannot read 'missing.txt': No such file or directory"},
        {{"--render", "--formula-file", "bad-op.txt"},
         "--formula-file: 'bad-op.txt', line 3: \"frob\" is no operation of a tape"},
        {{"--render", "--formula-file", "sphere.txt", "--formula", "x"},
         "--formula-file does not go with --formula"},
        {{"--formula-file", "sphere.txt"}, "--formula-file goes with --render or --mesh"},
        {{"--render", "--formula-file", "sphere.txt", "--formula-file", "sphere.txt"},
         "--formula-file is given more than once"},
    };
    for (const TCase& c : cases) {
        const TRun run = Run(c.arguments);
        EXPECT_EQ(run.ExitCode, 2) << c.error.toStdString();
        EXPECT_EQ(run.Err,
                  QStringLiteral("zeroset: %1\nTry 'zeroset --help' for more information.\n")
                      .arg(c.error));
    }
    // A formula in the language that does not compile is refused at the
    // line it goes wrong on.
    const TRun run = Run({"--render", "--formula-file", "bad-language.txt"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Err.startsWith("zeroset: --formula-file: 'bad-language.txt', line 3: "))
        << run.Err.toStdString();
}

} // namespace
} // namespace zeroset
