// The program run as a user runs it from a shell: exit statuses, standard
// output and standard error, and the file it leaves.
#include "common/Types.h"
#include "tests/support/ProgramTestSupport.h"
#include "tests/support/ReferenceData.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

namespace zeroset {
namespace {

// What one finished run left behind, filled in by Finish and then checked field by field. Out and
// Err are decoded text, so a test can compare accented messages directly. Out holds only output
// that was not sent to a file: when Run is given a standardOutput target, such as /dev/full, there
// is nothing for it to collect.
struct TRun {
    // Finish overwrites this. -1 is neither 0 (done), 1 (the job failed), 2 (the command line was
    // refused) nor 130 (interrupted), so an unfilled record cannot pass for a result the tests
    // expect.
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Gives each test its own empty temporary directory as the program's working directory. Run and
// RunShell start the program and wait for its end; the interrupt tests call Start themselves,
// because they must act while the program is still running. GoogleTest builds a new fixture object
// for every test and every table row, so no file from one can be seen by another.
class CommandLineTest : public ::testing::Test {
protected:
    // Runs the program with these arguments; standard output goes to
    // standardOutput when one is given.
    TRun Run(const QStringList& arguments, const QString& standardOutput = {}) {
        // The process object lives only for this call. Finish has already copied the exit status
        // and both streams into the result when it is destroyed.
        QProcess process;
        Start(process, ZEROSET_PROGRAM, arguments, standardOutput);
        return Finish(process);
    }

    // Runs a shell script with the program's path as $0: for arguments that
    // QProcess cannot pass, such as bytes that are not UTF-8.
    TRun RunShell(const QString& script) {
        QProcess process;
        // With sh -c, the first argument after the script becomes $0, which is why the program's
        // path follows the script. Scripts should write "$0" in quotes, so that a path with blanks
        // stays one word.
        Start(process, "/bin/sh", {"-c", script, ZEROSET_PROGRAM});
        return Finish(process);
    }

    // Starts the program in dir without any display.
    void Start(QProcess& process, const QStringList& arguments) {
        Start(process, ZEROSET_PROGRAM, arguments);
    }

    // Both other ways of starting end here, so the working directory and the headless environment
    // are the same for every run. A relative name such as f%d.bmp therefore lands in dir, where
    // Files and Path look for it.
    void Start(QProcess& process, const QString& program, const QStringList& arguments,
               const QString& standardOutput = {}) {
        test::StartHeadless(process, dir.path(), program, arguments, standardOutput);
    }

    // Waits for the end before reading anything, because the exit code has a meaning only once the
    // process has finished. It needs no fixture state, hence static.
    static TRun Finish(QProcess& process) {
        // EXPECT rather than ASSERT, because a fatal assertion can be used only in a function that
        // returns void. After a timeout of 30 seconds the test is marked as failed, but the
        // function still returns whatever has been collected.
        EXPECT_TRUE(process.waitForFinished(30000));
        // The fields are given in the order of TRun's members: status, output, errors. Bytes that
        // are not valid UTF-8 would be replaced in the decoding, so the expected texts can be
        // compared exactly only because the program writes UTF-8.
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // The names in the working directory.
    QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files); }

    // The full path of a name in the working directory. The file need not exist, so this serves
    // for outputs still to be written as well as for checks that something is absent.
    QString Path(const char* name) const { return dir.filePath(name); }

    // Created with the fixture and removed with all its contents when the fixture is destroyed,
    // also after a failed assertion. Tests need not clean up.
    QTemporaryDir dir;
};

// Runs with no field given and no -o, so it pins the defaults: the field values, the output name
// obr.bmp and the 500 by 500 size. Changing a default breaks this test and calls for a new
// reference picture.
TEST_F(CommandLineTest, RenderWritesTheDefaultPictureAndItsFigures) {
    const TRun run = Run({"--render", "--stats"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // The whole line is compared, including the order of the keys and all digits of the step. The
    // figures hang together: 29 nodes on an axis leave 28 cells between them, and 28 * 28 * 28 =
    // 21952. The step printed is 2/29 to 17 significant digits, enough to identify a double
    // exactly.
    EXPECT_EQ(run.Out, "{\"nx\":29,\"ny\":29,\"nz\":29,\"cells\":21952,\"triangles\":6130,"
                       "\"grid_step\":0.068965517241379309}\n");
    EXPECT_TRUE(run.Err.isEmpty());
    QFile file(Path("obr.bmp"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 54 bytes of headers, then 500 * 500 pixels of 3 bytes, which is 750000. A row takes 1500
    // bytes, already a multiple of 4, so the format adds no padding.
    ASSERT_EQ(bytes.size(), 54 + 750000);
    EXPECT_EQ(bytes.left(2), "BM");
    // The picture is compared with a stored reference through the same reader on both sides. A
    // change in rounding anywhere from sampling to drawing can move a pixel and fail here.
    EXPECT_EQ(test::ReadBitmapRowsTopDown(Path("obr.bmp").toStdString(), 500, 500),
              test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp", 500, 500));
}

// The same path as the default run, but with the formula, the number of nodal points and the
// output name taken from options. The triangle count catches a changed surface and the reference
// picture a changed drawing.
TEST_F(CommandLineTest, OptionsTakeTheFieldsTexts) {
    const TRun run = Run({"--render", "--stats", "--formula", "x^2+y^2+z^2-0.5", "--nodal-points",
                          "11", "-o", Path("sphere.bmp")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("\"triangles\":440"));
    EXPECT_EQ(test::ReadBitmapRowsTopDown(Path("sphere.bmp").toStdString(), 500, 500),
              test::ReadBitmapRowsTopDown(test::ReferenceDir + "/sphere11.bmp", 500, 500));
}

// --set gives a formula's parameter its value: the same picture, byte for
// byte, as the value written into the formula.
TEST_F(CommandLineTest, SetGivesAParameterItsValue) {
    // The baseline, with the number written in the formula. It goes to its own file, because p.bmp
    // is overwritten in each round of the loop below.
    const TRun constant = Run({"--render", "--formula", "x^2+y^2+z^2-0.5", "-o", Path("c.bmp")});
    ASSERT_EQ(constant.ExitCode, 0) << constant.Err.toStdString();
    // Two spellings of one setting: the parameter's name in either case, and 5e-1, which is 0.5.
    // Both must give the baseline's pixels.
    for (const char* set : {"t=0.5", "T=5e-1"}) {
        // The formula does not use k. Setting it as well shows that --set may be repeated for
        // different parameters and that a value nobody reads changes nothing.
        const TRun run = Run({"--render", "--formula", "x^2+y^2+z^2-t", "--set", "k=-2", "--set",
                              set, "-o", Path("p.bmp")});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_EQ(test::ReadBitmapRowsTopDown(Path("p.bmp").toStdString(), 500, 500),
                  test::ReadBitmapRowsTopDown(Path("c.bmp").toStdString(), 500, 500))
            << set;
    }
}

// --frames writes one picture per frame, each as it is done, under the
// pattern's counter, and each is the single run with --set NAME=value.
TEST_F(CommandLineTest, FramesAreTheSingleRunsOfTheirValues) {
    // Shared by the sequence and the single runs. They must have the same formula and grid, or the
    // pictures could differ for reasons that have nothing to do with the sequence.
    const QStringList sphere{"--formula", "x^2+y^2+z^2-t", "--nodal-points", "13"};
    // Three frames from 0.1 to 0.5. In the pattern %02d becomes the frame number with two digits
    // and %% a plain percent sign, so frame 0 is written to f_00%.bmp.
    const TRun frames =
        Run(QStringList{"--frames", "t=0.1:0.5:3", "--stats", "-o", Path("f_%02d%%.bmp")} + sphere);
    ASSERT_EQ(frames.ExitCode, 0) << frames.Err.toStdString();
    EXPECT_TRUE(frames.Err.isEmpty());
    // --stats reports once per frame, so the key must occur three times for three frames.
    EXPECT_EQ(frames.Out.count("\"triangles\""), 3);
    // Checked before single.bmp is written below, which would otherwise join the list. As the
    // whole list is compared, a leftover file would fail too. QDir sorts by name, so the order is
    // fixed.
    EXPECT_EQ(Files(), (QStringList{"f_00%.bmp", "f_01%.bmp", "f_02%.bmp"}));
    // The ends are FROM and TO as typed; 0.1 is no binary fraction.
    for (const auto& [frame, value] : {std::pair{"f_00%.bmp", "0.1"}, {"f_02%.bmp", "0.5"}}) {
        // The value is passed as the same text that stands in the --frames option. An end value
        // that had been through arithmetic could differ in its last bit and shift the picture. The
        // middle frame is only counted, not compared.
        const TRun single = Run(QStringList{"--render", "--set", QStringLiteral("t=%1").arg(value),
                                            "-o", Path("single.bmp")} +
                                sphere);
        ASSERT_EQ(single.ExitCode, 0) << single.Err.toStdString();
        EXPECT_EQ(test::ReadBitmapRowsTopDown(Path(frame).toStdString(), 500, 500),
                  test::ReadBitmapRowsTopDown(Path("single.bmp").toStdString(), 500, 500))
            << frame;
    }
}

TEST_F(CommandLineTest, FramesOfAMeshOnly) {
    // A torus whose tube has the radius 0.25, since 0.0625 = 0.25^2, and whose ring has the radius
    // r. The formula says r while --frames says R: names of parameters are matched without regard
    // to case.
    const QStringList torus{"--formula", "(sqrt(x^2+y^2)-r)^2+z^2-0.0625", "--nodal-points", "21"};
    const TRun frames =
        Run(QStringList{"--frames", "R=0.25:0.5:2", "--mesh", Path("m%d.ply")} + torus);
    ASSERT_EQ(frames.ExitCode, 0) << frames.Err.toStdString();
    // Without --render a sequence writes meshes and no pictures. The count of 2 gives just the two
    // ends, r = 0.25 in m0.ply and r = 0.5 in m1.ply.
    EXPECT_EQ(Files(), (QStringList{"m0.ply", "m1.ply"}));
    // Repeats the last frame as a single run. This comes after the check of the file list, as it
    // adds a file to the directory.
    const TRun single = Run(QStringList{"--set", "r=0.5", "--mesh", Path("single.ply")} + torus);
    ASSERT_EQ(single.ExitCode, 0) << single.Err.toStdString();
    QFile frame(Path("m1.ply"));
    QFile expected(Path("single.ply"));
    // Both files must be open before they are compared: reading a file that failed to open gives
    // an empty array, and two empty arrays would be equal.
    ASSERT_TRUE(frame.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
    // The files are compared whole, header included. A mesh file must therefore not contain
    // anything that depends on its name or on the frame number.
    EXPECT_EQ(frame.readAll(), expected.readAll());
}

TEST_F(CommandLineTest, PngOutputAndADerivedWindow) {
    // The name's ending selects PNG here. The window has three numbers, so the program works out
    // Y2 itself, and the run also changes the x range and the horizontal angle. The test asks only
    // that this combination is accepted and that a PNG results, not what it shows.
    const TRun run = Run({"--render", "--window", "-2,2,-1", "--x-range", "-1,1",
                          "--horizontal-angle", "120", "-o", Path("view.png")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    QFile file(Path("view.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The eight bytes with which every PNG file begins.
    EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
}

// A Y2 left off keeps the picture's proportions however small the window or
// flat the picture: a small window draws as its exact window does, and a
// picture one pixel high is drawn rather than refused.
TEST_F(CommandLineTest, ADerivedY2KeepsThePictureInProportion) {
    // Ends with --window so that each run can append its own value and output name, which keeps
    // everything else the same.
    const QStringList small{"--render", "--nodal-points", "9", "--window"};
    // The window is 0.03 wide and the picture is square, so the missing Y2 must come out as -0.015
    // + 0.03 = 0.015, the value that the exact run below spells out.
    const TRun derived = Run(small + QStringList{"-0.015,0.015,-0.015", "-o", Path("d.bmp")});
    ASSERT_EQ(derived.ExitCode, 0) << derived.Err.toStdString();
    const TRun exact = Run(small + QStringList{"-0.015,0.015,-0.015,0.015", "-o", Path("e.bmp")});
    ASSERT_EQ(exact.ExitCode, 0) << exact.Err.toStdString();
    EXPECT_EQ(test::ReadBitmapRowsTopDown(Path("d.bmp").toStdString(), 500, 500),
              test::ReadBitmapRowsTopDown(Path("e.bmp").toStdString(), 500, 500));

    // A BMP row is padded to a multiple of 4 bytes. 3333 pixels take 9999 bytes and are padded to
    // 10000; 10000 pixels take 30000 and need no padding. With a single row, that plus the 54
    // bytes of headers is the size of the file.
    for (const auto& [size, bytes] : {std::pair{"3333x1", 54 + 10000}, {"10000x1", 54 + 30000}}) {
        const TRun flat =
            Run({"--render", "--nodal-points", "9", "--size", size, "-o", Path("flat.bmp")});
        EXPECT_EQ(flat.ExitCode, 0) << size << ": " << flat.Err.toStdString();
        EXPECT_EQ(QFileInfo(Path("flat.bmp")).size(), bytes) << size;
    }
}

TEST_F(CommandLineTest, HelpNamesTheProgramAndEveryOption) {
    const TRun run = Run({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(run.Err.isEmpty());
    EXPECT_TRUE(run.Out.startsWith("Usage: zeroset [options]\n")) << run.Out.toStdString();
    // Qt's options are not accepted, so the help does not offer them.
    EXPECT_FALSE(run.Out.contains("help-all"));
    // The entries are the exact left column of the help, with short names and placeholders.
    // Renaming a placeholder in the program means changing it here as well.
    for (const char* option :
         {"-h, --help", "-v, --version", "--render", "--stats", "-o, --output <FILE>",
          "--formula <TEXT>", "--window <X1,X2,Y1[,Y2]>", "--x-range <LOW,HIGH>",
          "--y-range <LOW,HIGH>", "--z-range <LOW,HIGH>", "--nodal-points <N>",
          "--horizontal-angle <DEG>", "--vertical-angle <DEG>", "--distance <D>",
          "--set <NAME=VALUE>", "--frames <NAME=FROM:TO:COUNT>"}) {
        // The entry must stand at the start of a line, indented by two blanks and followed by a
        // blank. A mention of the option within another option's description does not count.
        EXPECT_TRUE(run.Out.contains(QStringLiteral("\n  %1 ").arg(option))) << option;
    }
}

// Goes through the shell, whose printf can produce any byte from an octal escape. \303\244 are the
// bytes C3 A4, the UTF-8 form of one accented letter; \377\376 are FF FE, which never occur in
// UTF-8.
TEST_F(CommandLineTest, OutputNamesAreUsedByteForByteOrRefused) {
    // UTF-8 names are used as typed.
    const TRun valid =
        RunShell(R"sh("$0" --render --nodal-points 5 -o "$(printf 'sph\303\244re.bmp')")sh");
    EXPECT_EQ(valid.ExitCode, 0) << valid.Err.toStdString();
    EXPECT_EQ(Files(), QStringList{QString::fromUtf8("sph\xc3\xa4re.bmp")});

    // Other bytes cannot be named through Qt without being replaced: refused
    // before anything is computed, with the bytes shown as they are.
    const TRun invalid = RunShell(R"sh("$0" --render -o "$(printf 'bad\377\376.bmp')")sh");
    // Status 2, as for any command line that is refused.
    EXPECT_EQ(invalid.ExitCode, 2);
    // The doubled backslashes stand for single ones: the message shows each bad byte as four plain
    // characters, such as \xFF, so that it stays readable and is itself valid UTF-8.
    EXPECT_EQ(invalid.Err, "zeroset: argument 'bad\\xFF\\xFE.bmp' is not valid UTF-8; file names "
                           "and field texts must be UTF-8 text\n"
                           "Try 'zeroset --help' for more information.\n");
    // The same list as after the first run, so the refused run has not written a file, not even
    // under a changed name.
    EXPECT_EQ(Files(), QStringList{QString::fromUtf8("sph\xc3\xa4re.bmp")});
}

TEST_F(CommandLineTest, FiguresThatCannotBeWrittenAreAFailure) {
    // This device accepts being opened but fails every write as if the disk were full. Systems
    // without it have no equally simple way to provoke the error, so the test is skipped there.
    if (!QFileInfo::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full to make standard output fail";
    }
    const TRun run = Run({"--render", "--stats", "--nodal-points", "5"}, "/dev/full");
    // Status 1, because the command line was fine and the work failed. Only the start of the
    // message is compared, since the reason after it comes from the system.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.startsWith("zeroset: cannot write the figures: ")) << run.Err.toStdString();
}

using test::TFailingRun;

// Adds GoogleTest's parameter to the fixture and nothing else; every row runs in a fresh directory
// of its own.
class CommandLineFailureTest : public CommandLineTest,
                               public ::testing::WithParamInterface<TFailingRun> {};

TEST_P(CommandLineFailureTest, ExitStatusAndMessage) {
    // An earlier picture stays exactly as it was.
    test::TEarlierFile earlier(Path("obr.bmp"));
    // The earlier file has to be in place before this run. It has the default output name, so a
    // failing run without -o that saved its picture anyway would overwrite it.
    const TRun run = Run(GetParam().Arguments);
    // The three parts of the result are handed over in the order status, output, errors; the row
    // supplies what to expect.
    test::ExpectRefusal({run.ExitCode, run.Out, run.Err}, GetParam());
    EXPECT_TRUE(earlier.Unchanged());
}

// Each row gives a name, the arguments, the exit status and the expected message. Status 2 marks a
// refused command line, and its message ends with the pointer to --help; status 1 marks a job or
// field that failed, without the pointer. In FrameFails k runs through 1, 0.5 and 0, so ln(k)
// fails in frame 2 after two frames were saved. The names become part of the test names, so they
// must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLineFailureTest,
    ::testing::Values(
        // The message as ever, then where the formula went wrong and what the
        // Czech text means.
        TFailingRun{"FormulaError",
                    {"--render", "--formula", "sin x"},
                    1,
                    "Chybny vyraz\n"
                    "at character 4 of \"sin x\": a function name must be followed at once by "
                    "\"(\", as in sin(x); blanks are not allowed\n"
                    "sin x\n"
                    "   ^\n"
                    "\"Chybny vyraz\" means \"malformed expression\".\n"},
        TFailingRun{"MissingOperand",
                    {"--render", "--formula", "x^2+y^2+"},
                    1,
                    "Chybný výraz\nat x = -1, y = -1, z = -1\n"
                    "at character 8 of \"x^2+y^2+\": \"+\" ends the formula: its right operand "
                    "is missing\n"
                    "x^2+y^2+\n"
                    "       ^\n"
                    "\"Chybný výraz\" means \"malformed expression\".\n"},
        TFailingRun{
            "EvaluationError",
            {"--render", "--formula", "sqrt(x)"},
            1,
            "Záporný argument odmocniny\nat x = -1, y = -1, z = -1\n"
            "\"Záporný argument odmocniny\" means \"negative argument of the square root\".\n"},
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
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"MalformedWindow",
                    {"--render", "--window", "-1,1"},
                    2,
                    "zeroset: --window takes X1,X2,Y1 or X1,X2,Y1,Y2\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SetWithoutValue",
                    {"--render", "--set", "t"},
                    2,
                    "zeroset: --set takes NAME=VALUE, not 't'\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SetUnknownName",
                    {"--render", "--set", "x=1"},
                    2,
                    "zeroset: --set: 'x' is no parameter; the parameters are k, n, r, s and t\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SetMalformedValue",
                    {"--render", "--set", "r=1,5"},
                    2,
                    "zeroset: --set: Parameter r: \"1,5\" is not a number\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SetValueTooLarge",
                    {"--render", "--set", "s=1e39"},
                    2,
                    "zeroset: --set: Parameter s: Floating point overflow\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{
            "FrameFails",
            {"--frames", "k=1:0:3", "--formula", "ln(k)+x", "--nodal-points", "5", "-o", "f%d.bmp"},
            1,
            "Nepřípustný argument logaritmu\nat x = -1, y = -1, z = -1\n"
            "\"Nepřípustný argument logaritmu\" means \"inadmissible argument of the "
            "logarithm (it must be positive)\".\n"
            "zeroset: frame 2 (k = 0) failed; frames 0 to 1 were saved\n"},
        TFailingRun{"FirstFrameFails",
                    {"--frames", "k=0:1:3", "--nodal-points", "1", "-o", "f%d.bmp"},
                    1,
                    "Floating point division by zero.\n"
                    "zeroset: frame 0 (k = 0) failed; no frame was saved\n"},
        TFailingRun{"FramesWithoutPattern",
                    {"--frames", "t=0:1:2"},
                    2,
                    "zeroset: --frames needs -o with a counter for the frame number, such as -o "
                    "frame_%03d.png\nTry 'zeroset --help' for more information.\n"},
        TFailingRun{"FramesPatternWithoutCounter",
                    {"--frames", "t=0:1:2", "-o", "obr.bmp"},
                    2,
                    "zeroset: -o: with --frames the file name 'obr.bmp' needs a counter for the "
                    "frame number, such as frame_%03d.png\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"FramesPatternWithAString",
                    {"--frames", "t=0:1:2", "-o", "%s%d.bmp"},
                    2,
                    "zeroset: -o: the file name pattern '%s%d.bmp' may hold only one counter such "
                    "as %d or %03d, and %% for a %\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"FramesMeshPatternWithTwoCounters",
                    {"--frames", "t=0:1:2", "--mesh", "%d_%d.stl"},
                    2,
                    "zeroset: --mesh: the file name pattern '%d_%d.stl' has more than one "
                    "counter\nTry 'zeroset --help' for more information.\n"},
        TFailingRun{"FramesMalformed",
                    {"--frames", "t=0:1", "-o", "f%d.bmp"},
                    2,
                    "zeroset: --frames takes NAME=FROM:TO:COUNT, not 't=0:1'\n"
                    "Try 'zeroset --help' for more information.\n"},
        // Options that would have no effect on the run, or whose earlier
        // value another would silently replace.
        TFailingRun{"OutputBesideAMeshWithoutRender",
                    {"--mesh", "m.stl", "-o", "p.png"},
                    2,
                    "zeroset: -o goes with a picture, and without --render this run writes only "
                    "the mesh\nTry 'zeroset --help' for more information.\n"},
        TFailingRun{"OutputBesideFramesOfMeshes",
                    {"--frames", "t=0:1:2", "--mesh", "m%d.stl", "-o", "p%d.png"},
                    2,
                    "zeroset: -o goes with a picture, and without --render this run writes only "
                    "the mesh\nTry 'zeroset --help' for more information.\n"},
        TFailingRun{"OrderInAMeshOnlyRun",
                    {"--mesh", "m.stl", "--order", "depth"},
                    2,
                    "zeroset: --order goes with a picture, and without --render this run writes "
                    "only the mesh\nTry 'zeroset --help' for more information.\n"},
        TFailingRun{"StyleInAMeshOnlyRun",
                    {"--mesh", "m.stl", "--style", "shaded"},
                    2,
                    "zeroset: --style goes with a picture, and without --render this run writes "
                    "only the mesh\nTry 'zeroset --help' for more information.\n"},
        TFailingRun{"SizeInAMeshOnlyRun",
                    {"--mesh", "m.stl", "--size", "20x10"},
                    2,
                    "zeroset: --size goes with a picture, and without --render this run writes "
                    "only the mesh\nTry 'zeroset --help' for more information.\n"},
        TFailingRun{
            "AntialiasInAMeshOnlyRun",
            {"--mesh", "m.stl", "--antialias", "4"},
            2,
            "zeroset: --antialias goes with a picture, and without --render this run writes "
            "only the mesh\nTry 'zeroset --help' for more information.\n"},
        TFailingRun{"OrderWithTheShadedStyle",
                    {"--render", "--style", "shaded", "--order", "depth"},
                    2,
                    "zeroset: --order goes with the classic style\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SetTwice",
                    {"--render", "--set", "t=1", "--set", "T=2"},
                    2,
                    "zeroset: --set gives t twice, 't=1' and 'T=2'\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"FramesTwice",
                    {"--frames", "t=0:1:2", "--frames", "k=0:1:2", "-o", "f%d.bmp"},
                    2,
                    "zeroset: --frames is given more than once; a run sweeps one parameter\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SetOfTheSweptParameter",
                    {"--frames", "t=0:1:2", "--set", "k=1", "--set", "t=5", "-o", "f%d.bmp"},
                    2,
                    "zeroset: --set t=5 gives the parameter that --frames t=0:1:2 sweeps\n"
                    "Try 'zeroset --help' for more information.\n"},
        // Messages that name their option and say what happened.
        TFailingRun{"MeshWithoutAName",
                    {"--mesh", ""},
                    2,
                    "zeroset: --mesh: '' does not end in .stl, .obj or .ply, the mesh formats\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"RangeBeyondTheFieldsNumbers",
                    {"--render", "--x-range=-1e39,1e39"},
                    2,
                    "zeroset: --x-range: Definition Set x1: Floating point overflow\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"DistanceBeyondTheDoubles",
                    {"--render", "--distance", "1e400"},
                    2,
                    "zeroset: --distance: Center Dist: Floating point overflow\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"RangeRoundedToOneNumber",
                    {"--render", "--z-range=-1e-160,1e-160"},
                    2,
                    "zeroset: --z-range: both bounds, -1e-160 and 1e-160, were rounded to 0, so no "
                    "upper bound lies above the lower one\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"FramesMeshPatternWithoutCounter",
                    {"--frames", "t=0:1:2", "--mesh", "m.stl"},
                    2,
                    "zeroset: --mesh: with --frames the file name 'm.stl' needs a counter for the "
                    "frame number, such as mesh_%03d.stl\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"HelpAll",
                    {"--help-all", "--render"},
                    2,
                    "zeroset: Unknown option 'help-all'.\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"ReplacementCharacterIsText",
                    {"--render", "--formula", QString::fromUtf8("x\xef\xbf\xbd")},
                    1,
                    "Chybny vyraz\n"
                    "at character 2 of \"x\xef\xbf\xbd\": \"\xef\xbf\xbd\" is not allowed: a "
                    "formula holds only letters a to z, digits and . , + - * / ^ ( )\n"
                    "x\xef\xbf\xbd\n"
                    " ^\n"
                    "\"Chybny vyraz\" means \"malformed expression\".\n"},
        // Each part of each option lands in its own field: the field's label
        // names the malformed text.
        TFailingRun{"WindowX1",
                    {"--render", "--window", "a,1,1"},
                    1,
                    "2-D Scale x1: \"a\" is not a number.\n"},
        TFailingRun{"WindowX2",
                    {"--render", "--window", "-1,a,1"},
                    1,
                    "2-D Scale x2: \"a\" is not a number.\n"},
        TFailingRun{"WindowY1",
                    {"--render", "--window", "-1,1,a"},
                    1,
                    "2-D Scale y1: \"a\" is not a number.\n"},
        TFailingRun{"WindowY2",
                    {"--render", "--window", "-1,1,-1,a"},
                    1,
                    "2-D Scale y2: \"a\" is not a number.\n"},
        TFailingRun{"XRangeLow",
                    {"--render", "--x-range", "a,1"},
                    1,
                    "Definition Set x1: \"a\" is not a number.\n"},
        TFailingRun{"XRangeHigh",
                    {"--render", "--x-range", "-1,a"},
                    1,
                    "Definition Set x2: \"a\" is not a number.\n"},
        TFailingRun{"YRangeLow",
                    {"--render", "--y-range", "a,1"},
                    1,
                    "Definition Set y1: \"a\" is not a number.\n"},
        TFailingRun{"YRangeHigh",
                    {"--render", "--y-range", "-1,a"},
                    1,
                    "Definition Set y2: \"a\" is not a number.\n"},
        TFailingRun{"ZRangeLow",
                    {"--render", "--z-range", "a,1"},
                    1,
                    "Definition Set z1: \"a\" is not a number.\n"},
        TFailingRun{"ZRangeHigh",
                    {"--render", "--z-range", "-1,a"},
                    1,
                    "Definition Set z2: \"a\" is not a number.\n"},
        TFailingRun{"NodalPoints",
                    {"--render", "--nodal-points", "a"},
                    1,
                    "No of Nodal Points: \"a\" is not a number.\n"},
        TFailingRun{"HorizontalAngle",
                    {"--render", "--horizontal-angle", "a"},
                    1,
                    "Horizont. angle: \"a\" is not a number.\n"},
        TFailingRun{"VerticalAngle",
                    {"--render", "--vertical-angle", "a"},
                    1,
                    "Vertical angle: \"a\" is not a number.\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Stands apart from the table above because the message contains the path of the temporary
// directory, which is known only at run time.
TEST_F(CommandLineTest, UnwritableOutputNamesThePathAndWhy) {
    const QString path = Path("missing/obr.bmp");
    const TRun run = Run({"--render", "-o", path});
    // A missing directory is not created for the user. It is found when the file is to be written,
    // which makes it a failure of the run (1) and not of the command line (2).
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "Cannot create file " + path + ".\nNo such file or directory.\n");
}

// All the files of a run, every frame's included, are resolved to where they
// land (links followed) before the first job: two that meet are refused and
// nothing is written.
TEST_F(CommandLineTest, OutputsThatMeetAreRefusedBeforeAnyJob) {
    // The link points to a file that does not exist yet, so the program has to follow it without
    // help from an existing target. The relative target is resolved from the directory that holds
    // the link.
    ASSERT_TRUE(QFile::link("y.stl", Path("ylink.stl")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("o"));
    ASSERT_TRUE(QFile::link("o", Path("olink")));
    // The messages show paths with all links followed. The temporary directory may itself be
    // reached through a link, so the expected text needs its canonical path too.
    const QString o = QDir(dir.path()).canonicalPath() + "/o";
    // Err holds only the part that differs between rows; the loop adds the program's name in front
    // and the pointer to --help behind.
    struct TRow {
        QStringList Arguments;
        QString Err;
    };
    const QStringList frames{"--render", "--frames", "t=0:1:3", "--nodal-points", "5"};
    // The pictures get names in .stl because a mesh must end in .stl, .obj or .ply, and only equal
    // names can meet. %d and %01d differ as patterns but both turn 0 into 0. With eleven frames,
    // a%d gives a10 in frame 10 and a1%d gives a10 in frame 0. The message names the file of the
    // later frame first and, within one frame, the mesh before the picture.
    const TRow rows[] = {
        {frames + QStringList{"-o", "o/m%d.stl", "--mesh", "o/m%d.stl"},
         "--mesh 'o/m%d.stl' in frame 0 and -o 'o/m%d.stl' in frame 0 are the same file, " + o +
             "/m0.stl; one would overwrite the other"},
        {frames + QStringList{"-o", "o/m%d.stl", "--mesh", "o/m%01d.stl"},
         "--mesh 'o/m%01d.stl' in frame 0 and -o 'o/m%d.stl' in frame 0 are the same file, " + o +
             "/m0.stl; one would overwrite the other"},
        // Another frame's file: the mesh of frame 1 would replace the
        // picture of frame 10.
        {QStringList{"--render", "--frames", "t=0:1:11", "--nodal-points", "5", "-o", "o/a%d.stl",
                     "--mesh", "o/a1%d.stl"},
         "-o 'o/a%d.stl' in frame 10 and --mesh 'o/a1%d.stl' in frame 0 are the same file, " + o +
             "/a10.stl; one would overwrite the other"},
        {QStringList{"--render", "-o", "ylink.stl", "--mesh", "y.stl"},
         "--mesh 'y.stl' and -o 'ylink.stl' are the same file, " +
             QDir(dir.path()).canonicalPath() + "/y.stl; one would overwrite the other"},
        {QStringList{"--render", "-o", "olink/p.stl", "--mesh", "o/p.stl"},
         "--mesh 'o/p.stl' and -o 'olink/p.stl' are the same file, " + o +
             "/p.stl; one would overwrite the other"},
    };
    for (const TRow& row : rows) {
        const TRun run = Run(row.Arguments);
        // The arguments are added to the failure message, since all rows share this one assertion.
        EXPECT_EQ(run.ExitCode, 2) << row.Arguments.join(' ').toStdString();
        EXPECT_EQ(run.Err,
                  "zeroset: " + row.Err + "\nTry 'zeroset --help' for more information.\n");
    }
    // Checked once after all rows, as nothing may have been written by any of them. It has to
    // precede the last run, which does fill this directory.
    EXPECT_EQ(QDir(Path("o")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    // Writing through ylink.stl would have created its target, so the target's absence covers the
    // rows that use the link.
    EXPECT_FALSE(QFileInfo::exists(Path("y.stl")));

    // Names that only look alike are not refused.
    const TRun apart = Run(frames + QStringList{"-o", "o/p%d.bmp", "--mesh", "o/m%d.stl"});
    EXPECT_EQ(apart.ExitCode, 0) << apart.Err.toStdString();
    EXPECT_EQ(QDir(Path("o")).entryList(QDir::Files),
              (QStringList{"m0.stl", "m1.stl", "m2.stl", "p0.bmp", "p1.bmp", "p2.bmp"}));
}

// With no arguments the program needs a display, and the fixture starts it without one. It must
// end with a message instead of hanging or crashing.
TEST_F(CommandLineTest, WithoutRenderOrDisplayTheProgramSaysWhy) {
    const TRun run = Run({});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Err.contains("no display found")) << run.Err.toStdString();
}

using test::CatchesInterrupt;

// Ctrl-C in the middle of sampling a formula that would take hours (about
// 2^31 dependent products per node): the job stops at its next look at the
// request, nothing is written, not even a temporary file, and the shell sees
// the status of an interrupted program.
TEST_F(CommandLineTest, CtrlCStopsASlowJobWithoutWritingAnything) {
    // The process is started directly and not through Run, which would wait for an end that only
    // the signal brings about.
    QProcess process;
    // The base stays so close to 1 that the power remains a finite number: at x = 1 it is about
    // e^200, or 7e86, far below the largest double. No overflow can end the job before the signal
    // does.
    Start(process, {"--render", "--stats", "--formula", "(1+x/10000000)^2000000000", "-o",
                    Path("slow.bmp")});
    ASSERT_TRUE(process.waitForStarted());
    // A signal that came before the program had installed its handler would kill it by the default
    // action, and the test would see a crash instead of status 130.
    test::WaitForInterruptHandler(process);
    // The handler is in place before the sampling begins. The pause gives the job time to get into
    // the sampling, which is the part to be interrupted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Rules out that the job has already ended, with a result or an error, in which case the
    // signal would test nothing.
    ASSERT_EQ(process.state(), QProcess::Running);

    // Started right before the signal, so that it measures only the reaction and not the start of
    // the program.
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    // The outcome is stored and asserted only after the clean-up below. The wait is much longer
    // than the 3 seconds allowed, so a slow stop and a missing one fail at different assertions.
    const bool finished = process.waitForFinished(10000);
    const qint64 elapsed = clock.elapsed();
    // A program that ignored the signal would go on computing for hours. It is killed and waited
    // for before the assertion leaves the test.
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(finished);
    EXPECT_LT(elapsed, 3000);
    // The program must end by returning a status of its own, not by dying from the signal.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // The shell convention for a program ended by a signal: 128 plus the signal's number, and
    // SIGINT is 2.
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_EQ(process.readAllStandardError(), "zeroset: interrupted; nothing was saved\n");
    // --stats was given, yet an interrupted job must not print figures.
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    // Hidden and system entries are listed too, so a temporary file whose name starts with a dot,
    // or a dangling link, would be noticed.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{});
}

// Ctrl-C in the middle of a sequence: the frames done stay, the frame being
// computed is not written, and standard error names it.
TEST_F(CommandLineTest, CtrlCStopsASequenceAfterTheFramesDone) {
    QProcess process;
    // Frame 0 (t = 0) is at once; frame 1 would take hours.
    Start(process, {"--frames", "t=0:1:2", "--formula", "(1+x/10000000)^(2000000000*t)", "-o",
                    Path("f%d.bmp")});
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The appearance of f0.bmp is the sign that frame 0 is done. Polling stops after 20 seconds,
    // so a program that never writes it cannot hang the test; the final list of files then fails.
    while (!QFileInfo::exists(Path("f0.bmp")) && sinceStart.elapsed() < 20000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One look is enough here, without waiting: a program that has reached its first output must
    // already have its handler. Without it, the signal below would kill the program outright.
    ASSERT_TRUE(CatchesInterrupt(process.processId()));
    // The file can be seen slightly before the program has moved on. The pause lets it get into
    // frame 1, which the expected message names as the interrupted one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Frame 1 must still be in progress, or there would be nothing left to interrupt.
    ASSERT_EQ(process.state(), QProcess::Running);
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    const bool finished = process.waitForFinished(10000);
    // As in the test before, a program that does not react is killed before the assertion gives up
    // on it.
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(process.exitCode(), 130);
    // The message names the interrupted frame with its parameter value and then what was kept, in
    // the singular because only one frame was saved.
    EXPECT_EQ(process.readAllStandardError(),
              "zeroset: interrupted in frame 1 (t = 1); frame 0 was saved\n");
    // Exactly the finished frame remains. An f1.bmp, whole or partial, or a hidden temporary file
    // would make the list longer.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"f0.bmp"});
}

} // namespace
} // namespace zeroset
