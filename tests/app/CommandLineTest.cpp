// The program run as a user runs it from a shell: exit statuses, standard
// output and standard error, and the file it leaves.
#include "common/Types.h"
#include "tests/support/ReferenceData.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace zeroset {
namespace {

struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

class CommandLineTest : public ::testing::Test {
protected:
    TRun Run(const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // Headless means no display at all.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        process.setProcessEnvironment(environment);
        process.start(ZEROSET_PROGRAM, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString Path(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(CommandLineTest, RenderWritesTheDefaultPictureAndItsFigures) {
    const TRun run = Run({"--render", "--stats"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "{\"nx\":29,\"ny\":29,\"nz\":29,\"cells\":21952,\"triangles\":6130,"
                       "\"grid_step\":0.068965517241379309}\n");
    EXPECT_TRUE(run.Err.isEmpty());
    QFile file(Path("obr.bmp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 54 + 750000);
    EXPECT_EQ(bytes.left(2), "BM");
    EXPECT_EQ(test::ReadBitmapRowsTopDown(Path("obr.bmp").toStdString(), 500, 500),
              test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp", 500, 500));
}

TEST_F(CommandLineTest, OptionsTakeTheFieldsTexts) {
    const TRun run = Run({"--render", "--stats", "--formula", "x^2+y^2+z^2-0.5", "--nodal-points",
                          "11", "-o", Path("sphere.bmp")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("\"triangles\":440"));
    EXPECT_EQ(test::ReadBitmapRowsTopDown(Path("sphere.bmp").toStdString(), 500, 500),
              test::ReadBitmapRowsTopDown(test::ReferenceDir + "/sphere11.bmp", 500, 500));
}

TEST_F(CommandLineTest, PngOutputAndADerivedWindow) {
    const TRun run = Run({"--render", "--window", "-2,2,-1", "--x-range", "-1,1",
                          "--horizontal-angle", "120", "-o", Path("view.png")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QFile file(Path("view.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
}

struct TFailingRun {
    const char* Name;
    QStringList Arguments;
    int ExitCode;
    const char* Err;
};

void PrintTo(const TFailingRun& run, std::ostream* out) {
    *out << run.Name;
}

class CommandLineFailureTest : public CommandLineTest,
                               public ::testing::WithParamInterface<TFailingRun> {};

TEST_P(CommandLineFailureTest, ExitStatusAndMessage) {
    // An earlier picture stays exactly as it was.
    QFile earlier(Path("obr.bmp"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();

    const TRun run = Run(GetParam().Arguments);
    EXPECT_EQ(run.ExitCode, GetParam().ExitCode);
    EXPECT_EQ(run.Err, QString::fromUtf8(GetParam().Err));
    EXPECT_TRUE(run.Out.isEmpty());
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "earlier");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLineFailureTest,
    ::testing::Values(
        TFailingRun{"FormulaError", {"--render", "--formula", "sin x"}, 1, "Chybny vyraz\n"},
        TFailingRun{"EvaluationError",
                    {"--render", "--formula", "sqrt(x)"},
                    1,
                    "Záporný argument odmocniny\nat x = -1, y = -1, z = -1\n"},
        TFailingRun{"ArithmeticFault",
                    {"--render", "--nodal-points", "1"},
                    1,
                    "Floating point division by zero.\n"},
        TFailingRun{"MalformedField",
                    {"--render", "--distance", "1,5"},
                    1,
                    "Center Dist: \"1,5\" is not a number.\n"},
        TFailingRun{"UnknownOption",
                    {"--render", "--colour", "red"},
                    2,
                    "zeroset: Unknown option 'colour'.\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"MalformedRange",
                    {"--render", "--z-range", "0"},
                    2,
                    "zeroset: --z-range takes LOW,HIGH\n"
                    "Try 'zeroset --help' for more information.\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(CommandLineTest, UnwritableOutputNamesThePath) {
    const QString path = Path("missing/obr.bmp");
    const TRun run = Run({"--render", "-o", path});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "Cannot create file " + path + ".\n");
}

TEST_F(CommandLineTest, WithoutRenderOrDisplayTheProgramSaysWhy) {
    const TRun run = Run({});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("no display found")) << run.Err.toStdString();
}

} // namespace
} // namespace zeroset
