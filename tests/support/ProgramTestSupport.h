// Helpers for tests that run the built program as a user runs it from a
// shell: started in a folder of its own with no display at all, a look at
// whether it has its Ctrl-C handler in place yet, and the rows of runs the
// program must refuse.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

namespace zeroset::test {

// Starts program with arguments in folder, without any display; standard
// output goes to the file standardOutput when one is given.
inline void StartHeadless(QProcess& process, const QString& folder, const QString& program,
                          const QStringList& arguments, const QString& standardOutput = {}) {
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(name);
    }
    process.setProcessEnvironment(environment);
    if (!standardOutput.isEmpty()) {
        process.setStandardOutputFile(standardOutput);
    }
    process.start(program, arguments);
}

// What a finished run of the program left: its exit status and what it wrote
// on standard output and standard error.
struct TProgramRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// One run the program must refuse, as a row of a table of such runs: its name
// in the test's name, its arguments, its exit status and everything it must
// write on standard error.
struct TFailingRun {
    const char* Name;
    QStringList Arguments;
    int ExitCode;
    const char* Err;
};

inline void PrintTo(const TFailingRun& run, std::ostream* out) {
    *out << run.Name;
}

// Checks that what a run left is the refusal row asks for: its exit status,
// its standard error word for word, and nothing on standard output.
inline void ExpectRefusal(const TProgramRun& run, const TFailingRun& row) {
    EXPECT_EQ(run.ExitCode, row.ExitCode);
    EXPECT_EQ(run.Err, QString::fromUtf8(row.Err));
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
}

// A file a refused run must leave exactly as it was: written on construction
// with content of its own.
class TEarlierFile {
public:
    explicit TEarlierFile(const QString& path) : file_(path) {
        EXPECT_TRUE(file_.open(QIODevice::WriteOnly)) << path.toStdString();
        file_.write(Content);
        file_.close();
    }

    // Whether the file is still there with its content, byte for byte.
    bool Unchanged() {
        const bool opened = file_.open(QIODevice::ReadOnly);
        const bool same = opened && file_.readAll() == Content;
        file_.close();
        return same;
    }

private:
    static constexpr const char* Content = "earlier";
    QFile file_;
};

// Runs program with arguments in folder, without any display, and waits up
// to timeoutMs for it to end.
inline TProgramRun RunHeadless(const QString& folder, const QString& program,
                               const QStringList& arguments, int timeoutMs = 60000) {
    QProcess process;
    StartHeadless(process, folder, program, arguments);
    const bool finished = process.waitForFinished(timeoutMs);
    TProgramRun run{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                    QString::fromUtf8(process.readAllStandardError())};
    if (!finished) {
        process.kill();
        process.waitForFinished();
        run.ExitCode = -1;
        run.Err += QStringLiteral("\n(still running after %1 ms; killed)").arg(timeoutMs);
    }
    return run;
}

#ifdef ZEROSET_PROGRAM
// A test that runs the program headless in a folder of its own and reads the
// files it wrote there.
class ProgramFolderTest : public ::testing::Test {
protected:
    TProgramRun Run(const QStringList& arguments) {
        return RunHeadless(dir.path(), ZEROSET_PROGRAM, arguments, 60000);
    }

    QByteArray Read(const QString& name) const {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    QTemporaryDir dir;
};
#endif

// Whether the process has a handler for SIGINT in place, from the mask of
// caught signals that Linux shows in /proc; true where that is not readable.
inline bool CatchesInterrupt(qint64 pid) {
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

// Waits, up to timeoutMs, until the process has its SIGINT handler in place:
// a loaded machine may take a while to load the libraries, and a signal sent
// before the handler is there would simply kill the program. True once it is.
inline bool WaitForInterruptHandler(const QProcess& process, int timeoutMs = 10000) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    while (!CatchesInterrupt(process.processId())) {
        if (sinceStart.elapsed() >= timeoutMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace zeroset::test
