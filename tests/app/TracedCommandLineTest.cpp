// zeroset --style traced run as a user runs it from a shell: the picture it
// writes at the size asked for, its figures, the clip region, and the
// refusals of the style's options.
#include "tests/support/ProgramTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace zeroset {
namespace {

using TRun = test::TProgramRun;

// Starts the program with real arguments in a test folder and judges it by its exit code, its
// output and the files it leaves. Successful runs are read in two ways: the picture file by its
// signature, size or bytes, and the printed figures through FiguresOf. Tests compare figures with
// each other or with bounds rather than with fixed totals. Refused runs must print one exact
// message and leave the folder empty.
class TracedCommandLineTest : public test::ProgramFolderTest {};

// The figures line: {"style":"traced","rays":N,...}, with its numbers.
struct TFigures {
    // -1 cannot be printed as a count, since the pattern takes digits alone, so it marks output
    // that did not match.
    long long rays = -1;
    long long hits = -1;
    long long supersampled = -1;
    long long undefined = -1;
    long long evaluations = -1;
};

// The pattern is anchored at the start, so text printed ahead of the figures also counts as no
// match and leaves the fields at -1. Callers check rays first, or compare in a way that -1 fails.
TFigures FiguresOf(const QString& out) {
    static const QRegularExpression line(
        R"(^\{"style":"traced","rays":(\d+),"hit_pixels":(\d+),"supersampled_pixels":(\d+),)"
        R"("undefined_pixels":(\d+),"evaluations":(\d+)\}\n$)");
    const QRegularExpressionMatch match = line.match(out);
    TFigures figures;
    if (match.hasMatch()) {
        figures = {match.captured(1).toLongLong(), match.captured(2).toLongLong(),
                   match.captured(3).toLongLong(), match.captured(4).toLongLong(),
                   match.captured(5).toLongLong()};
    }
    return figures;
}

// The width and height a BMP's header gives.
std::pair<int, int> BmpSize(const QByteArray& bmp) {
    const auto at = [&bmp](int offset) {
        return static_cast<int>(static_cast<unsigned char>(bmp[offset])) |
               static_cast<int>(static_cast<unsigned char>(bmp[offset + 1])) << 8;
    };
    return {at(18), at(22)};
}

TEST_F(TracedCommandLineTest, TracesAtTheSizeAskedForAndPrintsItsFigures) {
    // Width and height differ, so exchanging them would show in the header check below.
    const TRun run = Run({"--render", "--style", "traced", "--formula", "x^2+y^2+z^2-0.5", "--size",
                          "61x47", "--stats", "-o", "sphere.bmp"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.isEmpty());
    const QByteArray bmp = Read("sphere.bmp");
    ASSERT_TRUE(bmp.startsWith("BM"));
    EXPECT_EQ(BmpSize(bmp), std::make_pair(61, 47));
    const TFigures figures = FiguresOf(run.Out);
    ASSERT_GE(figures.rays, 0) << run.Out.toStdString();
    EXPECT_GT(figures.hits, 0);
    // The sphere must leave some background: fewer hits than the 61 * 47 = 2867 pixels.
    EXPECT_LT(figures.hits, 61 * 47);
    EXPECT_GT(figures.supersampled, 0);
    // Every supersampled pixel takes 2 x 2 rays beside its centre's.
    EXPECT_GE(figures.rays, figures.hits + 4 * figures.supersampled);
    EXPECT_EQ(figures.undefined, 0);
    // Finding where a ray meets the surface takes repeated evaluations of F, so their number
    // exceeds that of the rays.
    EXPECT_GT(figures.evaluations, figures.rays);
}

TEST_F(TracedCommandLineTest, TheBallAndTheBoxClipTheSurfaceDifferently) {
    // The shared arguments end before -o, so the three runs differ in clip region and file name
    // alone.
    const QStringList plane{"--render", "--style", "traced", "--formula",
                            "z-0.2*x",  "--size",  "40x40",  "--stats"};
    const TRun box = Run(plane + QStringList{"-o", "box.png"});
    const TRun ball = Run(plane + QStringList{"--clip", "sphere", "-o", "ball.png"});
    const TRun named = Run(plane + QStringList{"--clip", "box", "-o", "named.png"});
    ASSERT_EQ(box.ExitCode, 0) << box.Err.toStdString();
    ASSERT_EQ(ball.ExitCode, 0) << ball.Err.toStdString();
    ASSERT_EQ(named.ExitCode, 0) << named.Err.toStdString();
    EXPECT_TRUE(Read("box.png").startsWith("\x89PNG\r\n\x1a\n"));
    // Naming the box must give the same bytes as leaving --clip out, which pins the box as the
    // default.
    EXPECT_EQ(Read("box.png"), Read("named.png"));
    EXPECT_NE(Read("box.png"), Read("ball.png"));
    // The plane passes through the centre of the box, so the ball cuts it to a disc and loses the
    // parts towards the corners.
    EXPECT_LT(FiguresOf(ball.Out).hits, FiguresOf(box.Out).hits);
    EXPECT_GT(FiguresOf(ball.Out).hits, 0);
}

TEST_F(TracedCommandLineTest, CountsPixelsWhoseRaysMeetPointsWhereFFails) {
    // The root does not exist for x below 0, while the surface lies at x = 0.25, where sqrt(x) =
    // 0.5. Thus one picture holds both undefined points and hits.
    const TRun run = Run({"--render", "--style", "traced", "--formula", "sqrt(x)-0.5",
                          "--antialias", "1", "--size", "30x30", "--stats", "-o", "root.png"});
    // Points where F fails are counted, not treated as an error, so the run still succeeds.
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const TFigures figures = FiguresOf(run.Out);
    EXPECT_GT(figures.undefined, 0) << run.Out.toStdString();
    EXPECT_GT(figures.hits, 0);
    // --antialias 1 leaves one ray per pixel, so no pixel is supersampled.
    EXPECT_EQ(figures.supersampled, 0);
}

TEST_F(TracedCommandLineTest, RefusesWhatDoesNotGoWithTheStyle) {
    struct TCase {
        QStringList arguments;
        const char* error;
    };
    // The rows cover values outside an option's list, options given with a style they do not
    // belong to, and a file type that a traced picture cannot have. A row without --style runs in
    // the classic style, which is why --clip alone is refused.
    const TCase cases[] = {
        {{"--style", "traced", "--clip", "cube"}, "--clip takes box or sphere, not 'cube'"},
        {{"--style", "traced", "--antialias", "3"}, "--antialias takes 1, 2 or 4, not '3'"},
        {{"--clip", "sphere"}, "--clip goes with --style traced"},
        {{"--style", "shaded", "--clip", "box"}, "--clip goes with --style traced"},
        {{"--style", "traced", "--edges", "on"}, "--edges goes with --style shaded"},
        {{"--style", "traced", "--order", "depth"}, "--order goes with the classic style"},
        {{"--section", "z=0", "--clip", "box"}, "--clip does not go with --section"},
        {{"--style", "traced", "-o", "t.svg"},
         "-o 't.svg': a traced picture is saved as PNG or BMP"},
    };
    for (const TCase& c : cases) {
        const TRun run = Run(QStringList{"--render"} + c.arguments);
        EXPECT_EQ(run.ExitCode, 2) << c.error;
        EXPECT_EQ(run.Err,
                  QStringLiteral("zeroset: %1\nTry 'zeroset --help' for more information.\n")
                      .arg(c.error));
        // The refusal must come before anything is written, even in the row that names an output
        // file.
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << c.error;
    }
}

} // namespace
} // namespace zeroset
