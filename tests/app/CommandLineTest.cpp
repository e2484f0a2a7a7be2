// The program run as a user runs it from a shell: exit statuses, standard
// output and standard error, and the file it leaves.
#include "common/Types.h"
#include "tests/support/ReferenceData.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <signal.h>
#include <thread>

namespace zeroset {
namespace {

struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

class CommandLineTest : public ::testing::Test {
protected:
    // Starts the program in dir without any display.
    void Start(QProcess& process, const QStringList& arguments) {
        process.setWorkingDirectory(dir.path());
        // Headless means no display at all.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            environment.remove(name);
        }
        process.setProcessEnvironment(environment);
        process.start(ZEROSET_PROGRAM, arguments);
    }

    TRun Run(const QStringList& arguments) {
        QProcess process;
        Start(process, arguments);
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

// Whether the process has a handler for SIGINT in place, from the mask of
// caught signals that Linux shows in /proc; true where that is not readable.
bool CatchesInterrupt(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return true;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ull << (SIGINT - 1))) != 0;
        }
    }
    return true;
}

// Ctrl-C in the middle of sampling a formula that would take hours (about
// 2^31 dependent products per node): the job stops at its next look at the
// request, nothing is written, not even a temporary file, and the shell sees
// the status of an interrupted program.
TEST_F(CommandLineTest, CtrlCStopsASlowJobWithoutWritingAnything) {
    QProcess process;
    Start(process, {"--render", "--stats", "--formula", "(1+x/10000000)^2000000000", "-o",
                    Path("slow.bmp")});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer sinceStart;
    sinceStart.start();
    // A loaded machine may take a while to load the libraries; a signal sent
    // before the handler is in place would simply kill the program.
    while (!CatchesInterrupt(process.processId()) && sinceStart.elapsed() < 10000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(process.state(), QProcess::Running);

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    const bool finished = process.waitForFinished(10000);
    const qint64 elapsed = clock.elapsed();
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(finished);
    EXPECT_LT(elapsed, 1000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_EQ(process.readAllStandardError(), "zeroset: interrupted; nothing was saved\n");
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{});
}

} // namespace
} // namespace zeroset
