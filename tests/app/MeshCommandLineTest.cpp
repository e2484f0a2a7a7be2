// zeroset --mesh run as a user runs it from a shell: the files it writes, read
// back (STL through admesh, an independent reader), its figures, its refusals,
// its faults, and Ctrl-C.
#include "tests/support/ProgramTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// A sphere of radius sqrt(0.5) inside the default box: a closed surface.
const QStringList Sphere21 = {"--formula", "x^2+y^2+z^2-0.5", "--nodal-points", "21"};

class MeshCommandLineTest : public ::testing::Test {
protected:
    TRun Run(const QStringList& arguments) {
        QProcess process;
        Start(process, ZEROSET_PROGRAM, arguments);
        return Finish(process);
    }

    // Starts a program in the test's folder without any display.
    void Start(QProcess& process, const QString& program, const QStringList& arguments) {
        test::StartHeadless(process, dir.path(), program, arguments);
    }

    static TRun Finish(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    // Every entry of the folder, hidden ones too: a temporary file shows.
    QStringList Entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    QByteArray Read(const QString& name) const {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    QTemporaryDir dir;
};

// admesh's report on an STL file, checked for exactly matching edges only
// (no repairs that would hide a gap); empty when admesh is not installed.
QString AdmeshReport(const QString& path) {
    const QString admesh = QStandardPaths::findExecutable("admesh");
    if (admesh.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(admesh, {"--exact", path});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The number admesh gives after a label such as "Backwards edges"; -1 when
// the label is missing.
long AdmeshFigure(const QString& report, const QString& label) {
    const QRegularExpression line(QRegularExpression::escape(label) + R"(\s*:\s*(\d+))");
    const QRegularExpressionMatch match = line.match(report);
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// The figures line of the mesh from --stats output.
QString MeshFigures(const QString& out) {
    for (const QString& line : out.split('\n')) {
        if (line.startsWith("{\"mesh_vertices\"")) {
            return line;
        }
    }
    return {};
}

long Figure(const QString& figures, const char* name) {
    const QRegularExpression field(QStringLiteral("\"%1\":(\\d+)").arg(name));
    const QRegularExpressionMatch match = field.match(figures);
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

std::uint32_t LittleEndian32(const QByteArray& bytes, qsizetype at) {
    std::uint32_t value = 0;
    for (int n = 3; n >= 0; --n) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + n]);
    }
    return value;
}

struct TFormatCase {
    const char* Name;
    const char* File;
    QStringList Extra;
};

void PrintTo(const TFormatCase& row, std::ostream* out) {
    *out << row.Name;
}

class MeshFormatTest : public MeshCommandLineTest,
                       public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(MeshFormatTest, SphereIsWrittenWholeAndClosed) {
    const TFormatCase& row = GetParam();
    const TRun run = Run(QStringList{"--mesh", row.File, "--stats"} + row.Extra + Sphere21);
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    // Only the mesh: no picture without --render.
    EXPECT_EQ(Entries(), QStringList{row.File});
    const QString figures = MeshFigures(run.Out);
    EXPECT_EQ(run.Out, figures + "\n");
    EXPECT_TRUE(figures.contains(",\"open_edges\":0,\"closed\":true,")) << figures.toStdString();
    const long vertices = Figure(figures, "mesh_vertices");
    const long triangles = Figure(figures, "mesh_triangles");
    // A closed surface of genus 0: V - E + F = 2 with E = 3F / 2.
    EXPECT_EQ(vertices - triangles / 2, 2) << figures.toStdString();

    const QByteArray bytes = Read(row.File);
    const std::string name = row.File;
    if (name == "sphere.stl") {
        ASSERT_GE(bytes.size(), 84);
        EXPECT_TRUE(bytes.startsWith("zeroset"));
        EXPECT_EQ(LittleEndian32(bytes, 80), static_cast<std::uint32_t>(triangles));
        EXPECT_EQ(bytes.size(), 84 + 50 * triangles);
    } else if (name == "sphere-ascii.stl") {
        EXPECT_TRUE(bytes.startsWith("solid")) << bytes.left(40).toStdString();
        EXPECT_EQ(bytes.count("facet normal"), triangles);
        EXPECT_TRUE(bytes.trimmed().split('\n').last().startsWith("endsolid"));
    } else if (name == "sphere.obj") {
        EXPECT_EQ(bytes.count("\nv ") + (bytes.startsWith("v ") ? 1 : 0), vertices);
        EXPECT_EQ(bytes.count("\nvn "), vertices);
        EXPECT_EQ(bytes.count("\nf "), triangles);
    } else {
        const QByteArray header = "ply\nformat binary_little_endian 1.0\n";
        EXPECT_TRUE(bytes.startsWith(header)) << bytes.left(60).toStdString();
        EXPECT_TRUE(bytes.contains(QStringLiteral("element vertex %1\n").arg(vertices).toUtf8()));
        EXPECT_TRUE(bytes.contains(QStringLiteral("element face %1\n").arg(triangles).toUtf8()));
        const qsizetype body = bytes.indexOf("end_header\n") + 11;
        EXPECT_EQ(bytes.size() - body, 12 * vertices + 13 * triangles);
    }

    if (name.ends_with(".stl")) {
        const QString report = AdmeshReport(Path(row.File));
        if (report.isEmpty()) {
            GTEST_SKIP() << "admesh is not installed: the STL file is not read back";
        }
        EXPECT_EQ(AdmeshFigure(report, "Number of facets"), triangles) << report.toStdString();
        EXPECT_EQ(AdmeshFigure(report, "Backwards edges"), 0) << report.toStdString();
        EXPECT_EQ(AdmeshFigure(report, "Edges fixed"), 0) << report.toStdString();
        EXPECT_EQ(AdmeshFigure(report, "Total disconnected facets"), 0) << report.toStdString();
        // Outward normals give the enclosed volume a positive sign: the
        // ball of radius sqrt(0.5), a little less for the chords.
        const QRegularExpressionMatch volume =
            QRegularExpression(R"(Volume\s*:\s*(-?[0-9.]+))").match(report);
        ASSERT_TRUE(volume.hasMatch()) << report.toStdString();
        EXPECT_NEAR(volume.captured(1).toDouble(), 4.0 / 3.0 * M_PI * std::pow(0.5, 1.5), 0.05);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, MeshFormatTest,
                         ::testing::Values(TFormatCase{"BinaryStl", "sphere.stl", {}},
                                           TFormatCase{"AsciiStl", "sphere-ascii.stl", {"--ascii"}},
                                           TFormatCase{"Obj", "sphere.obj", {}},
                                           TFormatCase{"Ply", "sphere.ply", {}}),
                         [](const auto& row) { return std::string(row.param.Name); });

// A cylinder leaves the box through its z faces: open unless capped.
TEST_F(MeshCommandLineTest, ClosedCapsASurfaceThatLeavesTheBox) {
    const QStringList cylinder = {"--formula", "x^2+y^2-0.5", "--nodal-points", "15", "--stats"};
    const TRun open = Run(QStringList{"--mesh", "open.stl"} + cylinder);
    ASSERT_EQ(open.ExitCode, 0) << open.Err.toStdString();
    const QString openFigures = MeshFigures(open.Out);
    EXPECT_TRUE(openFigures.contains(",\"closed\":false,")) << openFigures.toStdString();
    EXPECT_GT(Figure(openFigures, "open_edges"), 0) << openFigures.toStdString();

    const TRun closed = Run(QStringList{"--mesh", "closed.stl", "--closed"} + cylinder);
    ASSERT_EQ(closed.ExitCode, 0) << closed.Err.toStdString();
    const QString closedFigures = MeshFigures(closed.Out);
    EXPECT_TRUE(closedFigures.contains(",\"open_edges\":0,\"closed\":true,"))
        << closedFigures.toStdString();
    EXPECT_GT(Figure(closedFigures, "mesh_triangles"), Figure(openFigures, "mesh_triangles"));

    const QString report = AdmeshReport(Path("closed.stl"));
    if (report.isEmpty()) {
        GTEST_SKIP() << "admesh is not installed: the capped STL file is not read back";
    }
    EXPECT_EQ(AdmeshFigure(report, "Backwards edges"), 0) << report.toStdString();
    EXPECT_EQ(AdmeshFigure(report, "Edges fixed"), 0) << report.toStdString();
    EXPECT_EQ(AdmeshFigure(report, "Total disconnected facets"), 0) << report.toStdString();
}

// The "v" lines of an OBJ file as numbers.
std::vector<std::array<double, 3>> ObjVertices(const QByteArray& bytes) {
    std::vector<std::array<double, 3>> vertices;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.startsWith("v ")) {
            const QList<QByteArray> parts = line.split(' ');
            EXPECT_EQ(parts.size(), 4) << line.toStdString();
            if (parts.size() == 4) {
                vertices.push_back({parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble()});
            }
        }
    }
    return vertices;
}

TEST_F(MeshCommandLineTest, ScaleMultipliesTheCoordinates) {
    ASSERT_EQ(Run(QStringList{"--mesh", "unit.obj"} + Sphere21).ExitCode, 0);
    const TRun scaled = Run(QStringList{"--mesh", "scaled.obj", "--scale", "10"} + Sphere21);
    ASSERT_EQ(scaled.ExitCode, 0) << scaled.Err.toStdString();
    const auto unit = ObjVertices(Read("unit.obj"));
    const auto tenfold = ObjVertices(Read("scaled.obj"));
    ASSERT_FALSE(unit.empty());
    ASSERT_EQ(unit.size(), tenfold.size());
    double largest = 0.0;
    for (std::size_t v = 0; v < unit.size(); ++v) {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(tenfold[v][axis], 10.0 * unit[v][axis], 1e-12) << v;
            largest = std::max(largest, std::abs(tenfold[v][axis]));
        }
    }
    // The sphere's radius, sqrt(0.5), ten times over, within the grid's reach.
    EXPECT_NEAR(largest, 10.0 * std::sqrt(0.5), 0.5);
}

TEST_F(MeshCommandLineTest, RenderAndMeshWriteBoth) {
    const TRun run = Run({"--render", "--mesh", "both.ply", "--stats", "--formula",
                          "x^2+y^2+z^2-0.5", "--nodal-points", "11"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QStringList lines = run.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << run.Out.toStdString();
    // The picture's figures first, as --render alone prints them.
    EXPECT_TRUE(lines[0].startsWith("{\"nx\":11,")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("\"triangles\":440"));
    EXPECT_EQ(lines[1], MeshFigures(run.Out));
    QStringList entries = Entries();
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"both.ply", "obr.bmp"}));
    EXPECT_EQ(Read("obr.bmp").size(), 54 + 750000);
}

using test::TFailingRun;

class MeshFailureTest : public MeshCommandLineTest,
                        public ::testing::WithParamInterface<TFailingRun> {};

// Nothing is written and an earlier file of the same name stays as it was.
TEST_P(MeshFailureTest, ExitStatusAndMessage) {
    test::TEarlierFile earlier(Path("out.stl"));
    const TRun run = Run(GetParam().Arguments);
    test::ExpectRefusal({run.ExitCode, run.Out, run.Err}, GetParam());
    EXPECT_EQ(Entries(), QStringList{"out.stl"});
    EXPECT_TRUE(earlier.Unchanged());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, MeshFailureTest,
    ::testing::Values(
        TFailingRun{"FormulaError",
                    {"--mesh", "out.stl", "--stats", "--formula", "sin x"},
                    1,
                    "Chybny vyraz\n"
                    "at character 4 of \"sin x\": a function name must be followed at once by "
                    "\"(\", as in sin(x); blanks are not allowed\n"
                    "sin x\n"
                    "   ^\n"
                    "\"Chybny vyraz\" means \"malformed expression\".\n"},
        TFailingRun{
            "EvaluationError",
            {"--mesh", "out.stl", "--formula", "sqrt(x)"},
            1,
            "Záporný argument odmocniny\nat x = -1, y = -1, z = -1\n"
            "\"Záporný argument odmocniny\" means \"negative argument of the square root\".\n"},
        TFailingRun{"ArithmeticFault",
                    {"--mesh", "out.stl", "--formula", "exp(1000*x)", "--nodal-points", "21"},
                    1,
                    "Floating point overflow.\nat x = 0.7999999999999998, y = -1, z = -1\n"},
        TFailingRun{"MalformedField",
                    {"--mesh", "out.stl", "--distance", "1,5"},
                    1,
                    "Center Dist: \"1,5\" is not a number.\n"},
        TFailingRun{"TooFewNodalPoints",
                    {"--mesh", "out.stl", "--nodal-points", "1"},
                    1,
                    "For a mesh, No of Nodal Points must be between 2 and 16001.\n"},
        TFailingRun{"TooManyNodalPoints",
                    {"--mesh", "out.stl", "--nodal-points", "16002"},
                    1,
                    "For a mesh, No of Nodal Points must be between 2 and 16001.\n"},
        TFailingRun{"UnknownExtension",
                    {"--mesh", "out.txt"},
                    2,
                    "zeroset: --mesh: 'out.txt' does not end in .stl, .obj or .ply, the mesh "
                    "formats\nTry 'zeroset --help' for more information.\n"},
        TFailingRun{"ScaleZero",
                    {"--mesh", "out.stl", "--scale", "0"},
                    2,
                    "zeroset: --scale takes a finite number above 0, not '0'\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"ScaleNegative",
                    {"--mesh", "out.stl", "--scale", "-2"},
                    2,
                    "zeroset: --scale takes a finite number above 0, not '-2'\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"ScaleInfinite",
                    {"--mesh", "out.stl", "--scale", "inf"},
                    2,
                    "zeroset: --scale takes a finite number above 0, not 'inf'\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"ScaleNotANumber",
                    {"--mesh", "out.stl", "--scale", "1mm"},
                    2,
                    "zeroset: --scale takes a finite number above 0, not '1mm'\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"ClosedWithoutMesh",
                    {"--render", "--closed"},
                    2,
                    "zeroset: --closed goes with --mesh\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SamplingUnknown",
                    {"--mesh", "out.stl", "--sampling", "sparse"},
                    2,
                    "zeroset: --sampling takes pruned or dense, not 'sparse'\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SamplingOfTheClassicPicture",
                    {"--render", "--sampling", "dense"},
                    2,
                    "zeroset: --sampling goes with --mesh or --style shaded\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SamplingWithoutAJob",
                    {"--style", "shaded", "--sampling", "dense"},
                    2,
                    "zeroset: --sampling goes with --render or --mesh\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"AsciiForObj",
                    {"--mesh", "out.obj", "--ascii"},
                    2,
                    "zeroset: --ascii goes with an .stl mesh\n"
                    "Try 'zeroset --help' for more information.\n"},
        TFailingRun{"SameFileAsThePicture",
                    {"--render", "-o", "out.stl", "--mesh", "out.stl"},
                    2,
                    "zeroset: --mesh and --output name the same file\n"
                    "Try 'zeroset --help' for more information.\n"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Both samplings write the same file in every format, open and closed; the
// figures tell what each evaluated: the dense one every node, the pruned one
// far fewer on a small surface, with the blocks it skipped.
TEST_F(MeshCommandLineTest, PrunedAndDenseSamplingWriteTheSameFile) {
    const QStringList smallSphere = {"--formula", "x^2+y^2+z^2-0.04", "--nodal-points", "61"};
    for (const QString file : {"small.stl", "small.obj", "small.ply"}) {
        for (const bool closed : {false, true}) {
            const QStringList closing = closed ? QStringList{"--closed"} : QStringList{};
            const TRun dense =
                Run(QStringList{"--mesh", "dense-" + file, "--stats", "--sampling", "dense"} +
                    closing + smallSphere);
            ASSERT_EQ(dense.ExitCode, 0) << dense.Err.toStdString();
            const TRun pruned = Run(QStringList{"--mesh", file, "--stats"} + closing + smallSphere);
            ASSERT_EQ(pruned.ExitCode, 0) << pruned.Err.toStdString();
            const QByteArray bytes = Read(file);
            EXPECT_GT(bytes.size(), 1000) << file.toStdString();
            EXPECT_TRUE(bytes == Read("dense-" + file)) << file.toStdString() << " " << closed;
            EXPECT_EQ(Figure(MeshFigures(dense.Out), "evaluated_nodes"), 61L * 61 * 61);
            EXPECT_EQ(Figure(MeshFigures(dense.Out), "skipped_blocks"), 0);
            const long evaluated = Figure(MeshFigures(pruned.Out), "evaluated_nodes");
            EXPECT_GT(evaluated, 0);
            EXPECT_LT(evaluated, 61L * 61 * 61 / 4);
            EXPECT_GT(Figure(MeshFigures(pruned.Out), "skipped_blocks"), 0);
        }
    }
}

// A box without any surface still gives a valid file (a mesh of no
// triangles), and standard error says why it is empty, as the panel's status
// line does; the run succeeds.
TEST_F(MeshCommandLineTest, AnEmptyMeshIsWrittenAndSaysWhy) {
    struct TRow {
        QStringList Arguments;
        const char* Err;
    };
    const TRow rows[] = {
        {{"--formula", "x^2+y^2+z^2+1", "--nodal-points", "5"},
         "No surface in this box: F > 0 at every node (smallest value 1)\n"},
        {{"--formula", "-(x^2)-1", "--nodal-points", "5"},
         "No surface in this box: F \u2264 0 at every node (largest value -1)\n"},
        {{"--formula", "x-5", "--nodal-points", "2"},
         "No surface in this box: F \u2264 0 at every node (largest value -4)\n"},
    };
    for (const TRow& row : rows) {
        const TRun run = Run(QStringList{"--mesh", "empty.stl", "--stats"} + row.Arguments);
        EXPECT_EQ(run.ExitCode, 0) << row.Err;
        EXPECT_EQ(run.Err, QString::fromUtf8(row.Err));
        EXPECT_TRUE(run.Out.startsWith("{\"mesh_vertices\":0,\"mesh_triangles\":0,"))
            << run.Out.toStdString();
        // A binary STL of no triangles: its header and a count of 0.
        const QByteArray bytes = Read("empty.stl");
        ASSERT_EQ(bytes.size(), 84) << row.Err;
        EXPECT_EQ(bytes.mid(80), QByteArray(4, '\0'));
    }
    // A mesh with triangles says nothing.
    const TRun sphere = Run(QStringList{"--mesh", "sphere.stl"} + Sphere21);
    EXPECT_EQ(sphere.ExitCode, 0);
    EXPECT_TRUE(sphere.Err.isEmpty()) << sphere.Err.toStdString();
}

TEST_F(MeshCommandLineTest, HelpListsTheMeshOptions) {
    const TRun run = Run({"--help"});
    EXPECT_EQ(run.ExitCode, 0);
    for (const char* option : {"--mesh <FILE>", "--closed", "--ascii", "--scale <S>"}) {
        EXPECT_TRUE(run.Out.contains(QStringLiteral("\n  %1 ").arg(option))) << option;
    }
}

// On a terminal a job longer than half a second draws a bar with its percent
// and stage, redrawn in place, and wipes it before anything else is printed.
// util-linux's script runs the program on a pseudo-terminal.
TEST_F(MeshCommandLineTest, ALongJobShowsProgressOnATerminal) {
    const QString script = QStandardPaths::findExecutable("script");
    if (script.isEmpty()) {
        GTEST_SKIP() << "no script program to give the job a terminal";
    }
    // About 10 million dependent products per node, some thousand nodes
    // sampled: seconds, well beyond the half second before the bar shows,
    // even where the mesher skips the blocks far from the surface.
    const QString command = QStringLiteral("'%1' --mesh slow.stl --stats --formula "
                                           "'(1+x/10000000)^10000000-1.00001' --nodal-points 11")
                                .arg(ZEROSET_PROGRAM);
    QProcess process;
    Start(process, script, {"-qec", command, "/dev/null"});
    const TRun run = Finish(process);
    ASSERT_EQ(run.ExitCode, 0) << run.Out.toStdString();
    // Standard error and output share the terminal.
    EXPECT_TRUE(
        run.Out.contains(QRegularExpression(R"(\r\[[#.]{30}\] +\d+% sampling and extracting)")))
        << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("% writing")) << run.Out.toStdString();
    const QRegularExpressionMatch end =
        QRegularExpression(R"(\r( +)\r(\{"mesh_vertices":\d+,[^\r\n]*)\r?\n$)").match(run.Out);
    ASSERT_TRUE(end.hasMatch()) << run.Out.toStdString();
    EXPECT_GE(end.captured(1).size(), 60);
    EXPECT_EQ(Entries(), QStringList{"slow.stl"});
}

using test::CatchesInterrupt;

// Ctrl-C while a mesh of a formula that takes hours per layer is sampled:
// nothing is written, not even a temporary file, standard error holds only
// the one line (no progress bar: it is not a terminal), and the shell sees
// the status of an interrupted program.
TEST_F(MeshCommandLineTest, CtrlCStopsASlowMeshWithoutWritingAnything) {
    QProcess process;
    Start(process, ZEROSET_PROGRAM,
          {"--mesh", Path("slow.stl"), "--stats", "--formula", "(1+x/10000000)^2000000000",
           "--nodal-points", "4"});
    ASSERT_TRUE(process.waitForStarted());
    test::WaitForInterruptHandler(process);
    // Past the half second after which a terminal would see progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(process.state(), QProcess::Running);

    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    const bool finished = process.waitForFinished(10000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    ASSERT_TRUE(finished);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_EQ(process.readAllStandardError(), "zeroset: interrupted; nothing was saved\n");
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_EQ(Entries(), QStringList{});
}

} // namespace
} // namespace zeroset
