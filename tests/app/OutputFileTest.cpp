// Writing an output to every kind of target a user may name: what is there
// afterwards (file type, content, mode, links) and what the program tells
// them. The program itself is run for standard output.
#include "app/OutputFile.h"

#include "tests/support/ProgramTestSupport.h"
#include "tests/support/ReferenceData.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace zeroset {
namespace {

const QByteArray Earlier = "earlier content";

// More than a pipe holds (64 KiB), so a FIFO's writer must wait for its
// reader; every byte value, so nothing is translated on the way.
QByteArray FreshContent() {
    QByteArray bytes;
    bytes.reserve(200000);
    for (int n = 0; n < 200000; ++n) {
        bytes.append(static_cast<char>((n * 7 + n / 256) & 0xff));
    }
    return bytes;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void MakeFile(const QString& path, mode_t mode) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Earlier);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void MakeLink(const char* target, const QString& link) {
    ASSERT_EQ(::symlink(target, QFile::encodeName(link).constData()), 0) << std::strerror(errno);
}

// Creates what a row writes into; returns why the row cannot run here, or an
// empty text.
using TSetup = std::string (*)(const QDir& dir);

// How the content that went into the target is read back.
enum class TReadBack {
    File,   // from the checked path once written
    Fifo,   // by a thread that opens the FIFO before the write
    Socket, // by a thread listening on the socket
    None,   // a device, or nothing there to read
};

struct TTarget {
    const char* Name;
    TSetup Setup;
    const char* Written; // the name given to the writer
    mode_t WrittenType;  // lstat of that name afterwards
    const char* Checked; // where the content lands (the link's target)
    mode_t CheckedType;
    TReadBack ReadBack;
    // Whether the write succeeds; the content read back is then the new one,
    // else (for a file) still Earlier.
    bool Succeeds;
    // Mode of Checked afterwards; NewMode: a new file's (after the umask),
    // AnyMode: not checked.
    mode_t Mode;
    const char* ErrorEndsWith; // nullptr: no sentence expected
    // Another name whose content must still be Earlier.
    const char* Untouched = nullptr;
};

void PrintTo(const TTarget& target, std::ostream* out) {
    *out << target.Name;
}

constexpr mode_t NewMode = 0;
constexpr mode_t AnyMode = ~mode_t{0};

std::string Nothing(const QDir&) {
    return {};
}

std::string MakeNode(const QDir& dir, const char* name, unsigned minor) {
    const QByteArray path = QFile::encodeName(dir.filePath(name));
    // 1,3 and 1,7 are the system's null and full devices.
    if (::mknod(path.constData(), S_IFCHR | 0620, makedev(1, minor)) != 0) {
        return std::string("cannot make a device node here (needs root): ") + std::strerror(errno);
    }
    EXPECT_EQ(::chmod(path.constData(), 0620), 0);
    const int probe = ::open(path.constData(), O_WRONLY);
    if (probe < 0) {
        return std::string("device nodes do not open on this file system: ") + std::strerror(errno);
    }
    ::close(probe);
    return {};
}

const std::array Targets{
    TTarget{"NewName", Nothing, "new.bmp", S_IFREG, "new.bmp", S_IFREG, TReadBack::File, true,
            NewMode, nullptr},
    TTarget{"RegularFileKeepsItsMode",
            [](const QDir& dir) {
                MakeFile(dir.filePath("old.bmp"), 0640);
                return std::string();
            },
            "old.bmp", S_IFREG, "old.bmp", S_IFREG, TReadBack::File, true, 0640, nullptr},
    TTarget{"SymlinkReplacesItsTarget",
            [](const QDir& dir) {
                MakeFile(dir.filePath("target.bmp"), 0640);
                MakeLink("target.bmp", dir.filePath("link.bmp"));
                return std::string();
            },
            "link.bmp", S_IFLNK, "target.bmp", S_IFREG, TReadBack::File, true, 0640, nullptr},
    TTarget{"ChainOfRelativeLinks",
            [](const QDir& dir) {
                dir.mkdir("sub");
                MakeFile(dir.filePath("sub/target.bmp"), 0600);
                // Each relative link is read from its own folder.
                MakeLink("target.bmp", dir.filePath("sub/inner.bmp"));
                MakeLink("sub/inner.bmp", dir.filePath("outer.bmp"));
                return std::string();
            },
            "outer.bmp", S_IFLNK, "sub/target.bmp", S_IFREG, TReadBack::File, true, 0600, nullptr},
    TTarget{"DanglingSymlinkCreatesItsTarget",
            [](const QDir& dir) {
                MakeLink("made.bmp", dir.filePath("link.bmp"));
                return std::string();
            },
            "link.bmp", S_IFLNK, "made.bmp", S_IFREG, TReadBack::File, true, NewMode, nullptr},
    TTarget{"DanglingSymlinkIntoAMissingFolder",
            [](const QDir& dir) {
                MakeLink("missing/made.bmp", dir.filePath("link.bmp"));
                return std::string();
            },
            "link.bmp", S_IFLNK, "link.bmp", S_IFLNK, TReadBack::None, false, AnyMode,
            "No such file or directory."},
    TTarget{"LinkLoop",
            [](const QDir& dir) {
                MakeLink("b.bmp", dir.filePath("a.bmp"));
                MakeLink("a.bmp", dir.filePath("b.bmp"));
                return std::string();
            },
            "a.bmp", S_IFLNK, "b.bmp", S_IFLNK, TReadBack::None, false, AnyMode, nullptr},
    // The replacement is a new file: the other name keeps the old one.
    TTarget{"HardLinkIsSplit",
            [](const QDir& dir) {
                MakeFile(dir.filePath("a.bmp"), 0640);
                EXPECT_EQ(::link(QFile::encodeName(dir.filePath("a.bmp")).constData(),
                                 QFile::encodeName(dir.filePath("b.bmp")).constData()),
                          0);
                return std::string();
            },
            "b.bmp", S_IFREG, "b.bmp", S_IFREG, TReadBack::File, true, 0640, nullptr, "a.bmp"},
    TTarget{"Fifo",
            [](const QDir& dir) {
                EXPECT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
                return std::string();
            },
            "pipe", S_IFIFO, "pipe", S_IFIFO, TReadBack::Fifo, true, 0600, nullptr},
    TTarget{"Socket", Nothing, "socket", S_IFSOCK, "socket", S_IFSOCK, TReadBack::Socket, true,
            AnyMode, nullptr},
    TTarget{"NullDevice", [](const QDir& dir) { return MakeNode(dir, "null", 3); }, "null", S_IFCHR,
            "null", S_IFCHR, TReadBack::None, true, 0620, nullptr},
    TTarget{"FullDeviceFails", [](const QDir& dir) { return MakeNode(dir, "full", 7); }, "full",
            S_IFCHR, "full", S_IFCHR, TReadBack::None, false, 0620, "No space left on device."},
    TTarget{"DirectoryIsRefused",
            [](const QDir& dir) {
                dir.mkdir("folder");
                return std::string();
            },
            "folder", S_IFDIR, "folder", S_IFDIR, TReadBack::None, false, AnyMode,
            "folder is a directory."},
    TTarget{"LinkToADirectoryIsRefused",
            [](const QDir& dir) {
                dir.mkdir("folder");
                MakeLink("folder", dir.filePath("link"));
                return std::string();
            },
            "link", S_IFLNK, "folder", S_IFDIR, TReadBack::None, false, AnyMode,
            "link is a directory."},
};

mode_t TypeOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return 0;
    }
    return status.st_mode & S_IFMT;
}

mode_t ModeOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_mode & 07777;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QByteArray ReadAll(int descriptor) {
    QByteArray bytes;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
        if (count <= 0) {
            return bytes;
        }
        bytes.append(buffer.data(), count);
    }
}

// A listening socket at path; the returned descriptor accepts one writer.
int Listen(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) {
        return -1;
    }
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// Takes what a writer sends into a FIFO or a socket, on a thread of its own,
// and never waits forever: a writer that never comes leaves it empty.
class TReader {
public:
    TReader(TReadBack kind, const QString& path) : kind_(kind) {
        const QByteArray name = QFile::encodeName(path);
        if (kind == TReadBack::Fifo) {
            // Held open for reading and writing, the FIFO lets the reader's
            // open return at once; closing it in Finish leaves the writer's
            // close as the end of the data.
            keeper_ = ::open(name.constData(), O_RDWR);
            const int fifo = ::open(name.constData(), O_RDONLY);
            EXPECT_GE(fifo, 0) << std::strerror(errno);
            thread_ = std::thread([this, fifo] {
                received_ = ReadAll(fifo);
                ::close(fifo);
            });
        } else if (kind == TReadBack::Socket) {
            keeper_ = Listen(path);
            EXPECT_GE(keeper_, 0) << std::strerror(errno);
            thread_ = std::thread([this] {
                pollfd waiting{keeper_, POLLIN, 0};
                if (::poll(&waiting, 1, 10000) == 1) {
                    const int connection = ::accept(keeper_, nullptr, nullptr);
                    received_ = ReadAll(connection);
                    ::close(connection);
                }
            });
        }
    }
    ~TReader() { Finish(); }
    TReader(const TReader&) = delete;
    TReader& operator=(const TReader&) = delete;

    // After the write: what arrived.
    QByteArray Finish() {
        if (kind_ == TReadBack::Fifo && keeper_ >= 0) {
            ::close(keeper_);
            keeper_ = -1;
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        if (keeper_ >= 0) {
            ::close(keeper_);
            keeper_ = -1;
        }
        return received_;
    }

private:
    TReadBack kind_;
    int keeper_ = -1;
    std::thread thread_;
    QByteArray received_;
};

class OutputFileTargetTest : public ::testing::TestWithParam<TTarget> {
protected:
    QString Path(const char* name) const { return root.filePath(name); }

    QStringList Entries() const {
        return root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                              QDir::System);
    }

    QTemporaryDir dir;
    QDir root{dir.path()};
};

TEST_P(OutputFileTargetTest, LeavesTheExpectedFile) {
    const TTarget& target = GetParam();
    ASSERT_TRUE(dir.isValid());
    if (const std::string skip = target.Setup(root); !skip.empty()) {
        GTEST_SKIP() << skip;
    }
    TReader reader(target.ReadBack, Path(target.Checked));
    const QStringList before = Entries();
    const QByteArray fresh = FreshContent();
    const TOutputResult result = WriteOutputFile(Path(target.Written), fresh);
    const QByteArray received = reader.Finish();

    EXPECT_EQ(result.Written, target.Succeeds);
    if (target.ErrorEndsWith != nullptr) {
        EXPECT_TRUE(result.Error.endsWith(QString::fromUtf8(target.ErrorEndsWith)))
            << result.Error.toStdString();
    } else {
        EXPECT_TRUE(result.Error.isEmpty()) << result.Error.toStdString();
    }
    EXPECT_EQ(TypeOf(Path(target.Written)), target.WrittenType);
    EXPECT_EQ(TypeOf(Path(target.Checked)), target.CheckedType);
    if (target.ReadBack == TReadBack::File) {
        EXPECT_TRUE(ReadFile(Path(target.Checked)) == (target.Succeeds ? fresh : Earlier));
    } else if (target.ReadBack != TReadBack::None) {
        EXPECT_EQ(received.size(), fresh.size());
        EXPECT_TRUE(received == fresh);
    }
    if (target.Mode != AnyMode) {
        EXPECT_EQ(ModeOf(Path(target.Checked)),
                  target.Mode == NewMode ? NewFileMode() : target.Mode)
            << std::oct << ModeOf(Path(target.Checked));
    }
    if (target.Untouched != nullptr) {
        EXPECT_EQ(ReadFile(Path(target.Untouched)), Earlier);
    }
    if (target.CheckedType == S_IFDIR) {
        EXPECT_TRUE(QDir(Path(target.Checked)).isEmpty());
    }
    // Nothing else appeared beside the target: no temporary file, no regular
    // file in place of a link.
    QStringList expected = before;
    if (target.Succeeds && !before.contains(target.Checked) &&
        !QString(target.Checked).contains('/')) {
        expected.append(target.Checked);
        expected.sort();
    }
    EXPECT_EQ(Entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Targets, OutputFileTargetTest, ::testing::ValuesIn(Targets),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(OutputFileTest, AFailedWriteKeepsTheEarlierFileAndLeavesNoTemporary) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("obr.bmp");
    MakeFile(path, 0640);
    const TOutputResult result = WriteOutputFile(path, [](QIODevice& device) {
        device.write("half of it");
        return false;
    });
    EXPECT_FALSE(result.Written);
    EXPECT_EQ(ReadFile(path), Earlier);
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"obr.bmp"});
}

TEST(OutputFileTest, AReplacedFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can hand a file to another owner";
    }
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("obr.bmp");
    MakeFile(path, 02750);
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chown(name.constData(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(name.constData(), 02750), 0); // chown cleared the set-group-ID bit

    EXPECT_TRUE(WriteOutputFile(path, QByteArray("new")).Written);
    struct stat status {};
    ASSERT_EQ(::stat(name.constData(), &status), 0);
    EXPECT_EQ(status.st_uid, 4242u);
    EXPECT_EQ(status.st_gid, 4343u);
    EXPECT_EQ(status.st_mode & 07777, 02750u);
    EXPECT_EQ(ReadFile(path), "new");
}

TEST(OutputFileTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make a link that belongs to another user";
    }
    QTemporaryDir dir;
    const QDir root(dir.path());
    MakeFile(root.filePath("victim.bmp"), 0644);
    ASSERT_TRUE(root.mkdir("shared"));
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("shared")).constData(), 01777), 0);
    MakeLink("../victim.bmp", root.filePath("shared/mine.bmp"));
    MakeLink("../victim.bmp", root.filePath("shared/planted.bmp"));
    ASSERT_EQ(
        ::lchown(QFile::encodeName(root.filePath("shared/planted.bmp")).constData(), 4242, 4242),
        0);

    const TOutputResult planted = WriteOutputFile(root.filePath("shared/planted.bmp"), "new");
    EXPECT_FALSE(planted.Written);
    EXPECT_TRUE(planted.Error.endsWith("planted.bmp is a link in a shared folder, made by "
                                       "another user: not followed."))
        << planted.Error.toStdString();
    EXPECT_EQ(ReadFile(root.filePath("victim.bmp")), Earlier);
    EXPECT_EQ(TypeOf(root.filePath("shared/planted.bmp")), mode_t{S_IFLNK});

    // The writer's own link there is followed as anywhere else.
    EXPECT_TRUE(WriteOutputFile(root.filePath("shared/mine.bmp"), "new").Written);
    EXPECT_EQ(ReadFile(root.filePath("victim.bmp")), "new");
}

TEST(OutputFileTest, DisplayPathKeepsStandardOutputsName) {
    EXPECT_EQ(DisplayPath("-"), "-");
    EXPECT_EQ(DisplayPath("/tmp/a.bmp"), "/tmp/a.bmp");
    EXPECT_EQ(DisplayPath("a.bmp"), QDir::current().absoluteFilePath("a.bmp"));
}

// The program, for standard output and what it says about a target it
// cannot write.
struct TRun {
    int ExitCode = -1;
    QByteArray Out;
    QString Err;
};

class OutputFileProgramTest : public ::testing::Test {
protected:
    TRun Run(const QStringList& arguments, const QString& standardOutput = {}) {
        QProcess process;
        test::StartHeadless(process, dir.path(), ZEROSET_PROGRAM, arguments, standardOutput);
        EXPECT_TRUE(process.waitForFinished(30000));
        return {process.exitCode(), process.readAllStandardOutput(),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QStringList Entries() const {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    QString Path(const char* name) const { return QDir(dir.path()).filePath(name); }

    QTemporaryDir dir;
};

TEST_F(OutputFileProgramTest, DashWritesThePictureToStandardOutputOnly) {
    const TRun file = Run({"--render", "-o", Path("obr.bmp")});
    ASSERT_EQ(file.ExitCode, 0) << file.Err.toStdString();
    const QByteArray expected = ReadFile(Path("obr.bmp"));
    ASSERT_EQ(expected.size(), 54 + 750000);
    EXPECT_EQ(test::ReadBitmapRowsTopDown(Path("obr.bmp").toStdString(), 500, 500),
              test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp", 500, 500));

    // A pipe both times: "-" and the system's name for this process's output,
    // which must be written into, not replaced.
    for (const char* name : {"-", "/dev/stdout"}) {
        const TRun run = Run({"--render", "-o", name});
        EXPECT_EQ(run.ExitCode, 0) << name << ": " << run.Err.toStdString();
        EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
        EXPECT_TRUE(run.Out == expected) << name << ": " << run.Out.size() << " bytes";
    }
    EXPECT_EQ(Entries(), QStringList{"obr.bmp"});
}

TEST_F(OutputFileProgramTest, StatsCannotShareStandardOutputWithThePicture) {
    const TRun run = Run({"--render", "--stats", "-o", "-"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_EQ(run.Err, "zeroset: --stats cannot share standard output with -o -\n"
                       "Try 'zeroset --help' for more information.\n");
}

TEST_F(OutputFileProgramTest, AFailedWriteToStandardOutputIsAnError) {
    const TRun run = Run({"--render", "-o", "-"}, "/dev/full");
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "Cannot create file -.\n"
                       "Writing to standard output failed: No space left on device.\n");
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(OutputFileProgramTest, AReaderThatGoesAwayIsAnErrorNotASignal) {
    // Standard output is a pipe whose read end is closed before the program
    // starts: its first write meets a reader that has gone.
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe2(pipe.data(), O_CLOEXEC), 0);
    ::close(pipe[0]);
    QProcess process;
    process.setChildProcessModifier([&pipe] { ::dup2(pipe[1], STDOUT_FILENO); });
    process.start(ZEROSET_PROGRAM, {"--render", "-o", "-"});
    ::close(pipe[1]);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              "Cannot create file -.\nWriting to standard output failed: Broken pipe.\n");
}

TEST_F(OutputFileProgramTest, ADirectoryIsRefusedWithItsReason) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const TRun run = Run({"--render", "-o", Path("folder")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "Cannot create file " + Path("folder") + ".\n" + Path("folder") +
                           " is a directory.\n");
    EXPECT_TRUE(QDir(Path("folder")).isEmpty());
}

// A write the system refuses: the classic line names the file, the next one
// gives the system's reason. Each script runs in the test's folder with the
// program as $0 and the output's name as $1.
struct TFailedWrite {
    const char* Name;
    const char* Script;
    QString Target;
    const char* Reason;
    bool FailsForRoot = true;
};

void PrintTo(const TFailedWrite& row, std::ostream* out) {
    *out << row.Name;
}

class FailedWriteTest : public OutputFileProgramTest,
                        public ::testing::WithParamInterface<TFailedWrite> {};

TEST_P(FailedWriteTest, SaysWhyOnTheSecondLine) {
    const TFailedWrite& row = GetParam();
    if (!row.FailsForRoot && ::geteuid() == 0) {
        GTEST_SKIP() << "root may write into a folder without write permission";
    }
    QProcess process;
    test::StartHeadless(process, dir.path(), "/bin/sh",
                        {"-c", row.Script, ZEROSET_PROGRAM, row.Target});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString target =
        row.Target.startsWith('/') ? row.Target : QDir(dir.path()).filePath(row.Target);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              "Cannot create file " + target + ".\n" + row.Reason + "\n");
    // Neither the file nor a temporary is left.
    EXPECT_FALSE(QFileInfo(target).isFile());
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                  .filter(QRegularExpression("^\\.")),
              QStringList{});
}

const QString TooLongName = QString(300, 'a') + ".bmp";

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailedWriteTest,
    ::testing::Values(TFailedWrite{"FullDevice", R"(exec "$0" --render -o "$1")", "/dev/full",
                                   "No space left on device."},
                      TFailedWrite{"MissingFolder", R"(exec "$0" --render -o "$1")",
                                   "missing/obr.bmp", "No such file or directory."},
                      TFailedWrite{"NameTooLong", R"(exec "$0" --render -o "$1")", TooLongName,
                                   "File name too long."},
                      TFailedWrite{"ReadOnlyFolder",
                                   R"(mkdir ro && chmod 555 ro && exec "$0" --render -o "$1")",
                                   "ro/obr.bmp", "Permission denied.", false},
                      // A file size limit is a failed write, not the end of the program
                      // by SIGXFSZ.
                      TFailedWrite{"SizeLimitOfAPicture",
                                   R"(ulimit -f 10 && exec "$0" --render -o "$1")", "big.bmp",
                                   "File too large."},
                      TFailedWrite{"SizeLimitOfAMesh",
                                   R"(ulimit -f 10 && exec "$0" --mesh "$1" --nodal-points 40)",
                                   "big.stl", "File too large."},
                      TFailedWrite{"FullDeviceBehindAVectorFileName",
                                   R"(ln -s /dev/full "$1" && exec "$0" --render -o "$1")",
                                   "full.svg", "No space left on device."}),
    [](const auto& row) { return std::string(row.param.Name); });

// A job that would not fit in the memory the process may take is refused up
// front with both figures, exit status 1, and leaves nothing; none of them
// ends the program by an uncaught allocation failure. Each script runs as
// those of FailedWriteTest.
struct TMemoryRefusal {
    const char* Name;
    const char* Script;
    const char* Target;
    const char* Start; // how the refusal begins
};

void PrintTo(const TMemoryRefusal& row, std::ostream* out) {
    *out << row.Name;
}

class MemoryRefusalTest : public OutputFileProgramTest,
                          public ::testing::WithParamInterface<TMemoryRefusal> {};

TEST_P(MemoryRefusalTest, RefusesUpFrontAndLeavesNothing) {
    const TMemoryRefusal& row = GetParam();
    QProcess process;
    test::StartHeadless(process, dir.path(), "/bin/sh",
                        {"-c", row.Script, ZEROSET_PROGRAM, row.Target});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.startsWith(row.Start)) << error.toStdString();
    EXPECT_EQ(Entries(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Limits, MemoryRefusalTest,
    ::testing::Values(
        TMemoryRefusal{"BigPicture",
                       R"(ulimit -v 300000 && exec "$0" --render --size 10000x10000 -o "$1")",
                       "big.png", "The picture would need about 600 MB; the limit here is "},
        TMemoryRefusal{"BigShadedPicture",
                       R"(ulimit -v 300000 && exec "$0" --render --style shaded )"
                       R"(--size 4000x4000 --antialias 4 -o "$1")",
                       "big.png", "The shaded picture would need about 2.1 GB; the limit here is "},
        TMemoryRefusal{"FineMesh",
                       R"(ulimit -v 300000 && exec "$0" --mesh "$1" --nodal-points 1001)",
                       "fine.stl", "The mesh would not fit in memory; use fewer nodal points."}),
    [](const auto& row) { return std::string(row.param.Name); });

// A write that waits for a reader that never reads ends on the first Ctrl-C
// as a job stopped while computing does: nothing more is written, status 130.
struct TBlockedWrite {
    const char* Name;
    QStringList Arguments; // "fifo" names the FIFO made for the run
    bool PipeAsStandardOutput = false;
};

void PrintTo(const TBlockedWrite& row, std::ostream* out) {
    *out << row.Name;
}

class BlockedWriteTest : public OutputFileProgramTest,
                         public ::testing::WithParamInterface<TBlockedWrite> {};

TEST_P(BlockedWriteTest, EndsOnTheFirstCtrlC) {
    const TBlockedWrite& row = GetParam();
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo")).constData(), 0644), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("fifo.stl")).constData(), 0644), 0);
    // A pipe whose reader is there but never reads: it fills and the
    // writer waits.
    std::array<int, 2> pipe{};
    ASSERT_EQ(::pipe2(pipe.data(), O_CLOEXEC), 0);
    QProcess process;
    if (row.PipeAsStandardOutput) {
        process.setChildProcessModifier([&pipe] { ::dup2(pipe[1], STDOUT_FILENO); });
    }
    test::StartHeadless(process, dir.path(), ZEROSET_PROGRAM, row.Arguments);
    ASSERT_TRUE(process.waitForStarted());
    ::close(pipe[1]);
    ASSERT_TRUE(test::WaitForInterruptHandler(process));
    // The job (a small one) is done by then and its write waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(process.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    const bool finished = process.waitForFinished(5000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ::close(pipe[0]);
    ASSERT_TRUE(finished);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              "zeroset: interrupted; nothing was saved\n");
}

INSTANTIATE_TEST_SUITE_P(
    Writes, BlockedWriteTest,
    ::testing::Values(TBlockedWrite{"PictureIntoAFifoWithoutReader", {"--render", "-o", "fifo"}},
                      TBlockedWrite{"MeshIntoAFifoWithoutReader",
                                    {"--mesh", "fifo.stl", "--nodal-points", "10"}},
                      TBlockedWrite{"PictureIntoAFullPipe", {"--render", "-o", "-"}, true}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
} // namespace zeroset
