// zeroset --style shaded run as a user runs it from a shell: the picture it
// writes and its figures, and the refusals of the style's options.
#include "tests/support/ProgramTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zeroset {
namespace {

using TRun = test::TProgramRun;

// As in the section tests, the running of the program and the folder come from the base class.
class ShadedCommandLineTest : public test::ProgramFolderTest {};

TEST_F(ShadedCommandLineTest, RendersTheShadedPictureWithItsFigures) {
    const TRun run =
        Run({"--render", "--style", "shaded", "--formula", "x^2+y^2+z^2-0.5", "--nodal-points",
             "11", "--antialias", "4", "--edges", "off", "--stats", "-o", "sphere.png"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.isEmpty());
    EXPECT_TRUE(Read("sphere.png").startsWith("\x89PNG\r\n\x1a\n"));
    // Only the start and the end of the line are fixed, which leaves the number of visible
    // triangles open. The mesh figures fit a closed sphere: 440 triangles have 660 edges, and 222
    // - 660 + 440 = 2.
    EXPECT_TRUE(run.Out.startsWith("{\"nx\":11,\"ny\":11,\"nz\":11,\"mesh_vertices\":222,"
                                   "\"mesh_triangles\":440,\"visible_triangles\":"))
        << run.Out.toStdString();
    EXPECT_TRUE(run.Out.endsWith("\"edges\":false}\n")) << run.Out.toStdString();
}

// The shaded picture is drawn from the same mesh whichever sampling made it.
TEST_F(ShadedCommandLineTest, BothSamplingsDrawTheSamePicture) {
    // A torus around the z axis with radii 0.5 and 0.2: 0.25 and 0.04 are their squares. Adding a
    // list to this one makes a new list, so each run starts from the same arguments.
    const QStringList torus = {
        "--render",       "--style", "shaded", "--formula", "(x^2+y^2+z^2+0.25-0.04)^2-(x^2+y^2)",
        "--nodal-points", "45"};
    ASSERT_EQ(Run(torus + QStringList{"--sampling", "dense", "-o", "dense.png"}).ExitCode, 0);
    ASSERT_EQ(Run(torus + QStringList{"--sampling", "pruned", "-o", "pruned.png"}).ExitCode, 0);
    ASSERT_EQ(Run(torus + QStringList{"-o", "default.png"}).ExitCode, 0);
    // Without this, two empty results would pass as the same picture.
    EXPECT_GT(Read("dense.png").size(), 1000);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of both pictures.
    EXPECT_TRUE(Read("dense.png") == Read("pruned.png"));
    // Together with the line above this makes all three pictures equal, so it does not tell which
    // sampling is the default.
    EXPECT_TRUE(Read("default.png") == Read("pruned.png"));
}

TEST_F(ShadedCommandLineTest, TheClassicStyleNamedOutrightIsTheDefaultPicture) {
    ASSERT_EQ(Run({"--render", "-o", "default.bmp"}).ExitCode, 0);
    ASSERT_EQ(Run({"--render", "--style", "classic", "-o", "classic.bmp"}).ExitCode, 0);
    ASSERT_EQ(Run({"--render", "--style", "shaded", "-o", "shaded.bmp"}).ExitCode, 0);
    EXPECT_EQ(Read("default.bmp"), Read("classic.bmp"));
    // Shows that the style changes the picture at all; otherwise the equality above would prove
    // nothing about the default.
    EXPECT_NE(Read("default.bmp"), Read("shaded.bmp"));
    // A bitmap's size follows from its dimensions when it is not compressed, so equal sizes mean
    // that the style leaves the dimensions alone.
    EXPECT_EQ(Read("default.bmp").size(), Read("shaded.bmp").size());
}

TEST_F(ShadedCommandLineTest, RefusesValuesTheOptionsDoNotTake) {
    struct TCase {
        QStringList arguments;
        const char* error;
    };
    // The value 02 is refused although it equals 2 as a number, so the spelling counts. The case
    // with --edges alone names no style and is refused because the default is classic.
    const TCase cases[] = {
        {{"--style", "bold"}, "--style takes classic, shaded or traced, not 'bold'"},
        {{"--style", "shaded", "--edges", "sometimes"},
         "--edges takes auto, on or off, not 'sometimes'"},
        {{"--style", "shaded", "--antialias", "3"}, "--antialias takes 1, 2 or 4, not '3'"},
        {{"--style", "shaded", "--antialias", "02"}, "--antialias takes 1, 2 or 4, not '02'"},
        {{"--edges", "on"}, "--edges goes with --style shaded"},
        {{"--style", "classic", "--antialias", "2"},
         "--antialias goes with --style shaded or traced"},
    };
    for (const TCase& c : cases) {
        // Every case gets --render here, so the table holds only the options that are at fault.
        const TRun run = Run(QStringList{"--render"} + c.arguments);
        EXPECT_EQ(run.ExitCode, 2) << c.error;
        EXPECT_EQ(run.Err,
                  QStringLiteral("zeroset: %1\nTry 'zeroset --help' for more information.\n")
                      .arg(c.error));
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << c.error;
    }
}

TEST_F(ShadedCommandLineTest, RefusesNodalPointsBeyondTheMeshLimitInThePicturesWords) {
    // The nearest values outside the range on either side, 2 - 1 and 16001 + 1.
    for (const char* nodal : {"1", "16002"}) {
        const TRun run =
            Run({"--render", "--style", "shaded", "--nodal-points", nodal, "-o", "shaded.png"});
        // The option itself is well formed, so this is exit code 1 and not the 2 of a wrong
        // command line. The message likewise has neither the program's name in front nor the hint
        // about --help.
        EXPECT_EQ(run.ExitCode, 1) << nodal;
        EXPECT_EQ(run.Err,
                  "For a shaded picture, No of Nodal Points must be between 2 and 16001.\n")
            << nodal;
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << nodal;
    }
}

// Flat shading is the default picture to the byte; smooth shading lights the
// same outline differently; the option goes with the shaded style alone.
TEST_F(ShadedCommandLineTest, ShadesFlatByDefaultOrSmoothlyOnRequest) {
    const QStringList sphere{"--render",       "--style", "shaded", "--formula", "x^2+y^2+z^2-0.5",
                             "--nodal-points", "15",      "--size", "120x90"};
    ASSERT_EQ(Run(sphere + QStringList{"-o", "default.bmp"}).ExitCode, 0);
    ASSERT_EQ(Run(sphere + QStringList{"--shading", "flat", "-o", "flat.bmp"}).ExitCode, 0);
    // This run is kept, unlike the two before it, so that its error text can be shown if it fails.
    const TRun smooth = Run(sphere + QStringList{"--shading", "smooth", "-o", "smooth.bmp"});
    ASSERT_EQ(smooth.ExitCode, 0) << smooth.Err.toStdString();
    EXPECT_EQ(Read("flat.bmp"), Read("default.bmp"));
    EXPECT_NE(Read("smooth.bmp"), Read("flat.bmp"));
    // Uncompressed bitmaps again: the same size means the same dimensions, while the line above
    // requires different pixels.
    EXPECT_EQ(Read("smooth.bmp").size(), Read("flat.bmp").size());
    const TRun wrong = Run({"--render", "--style", "shaded", "--shading", "glossy"});
    EXPECT_EQ(wrong.ExitCode, 2);
    // Only the start is compared, since the hint about --help follows the message.
    EXPECT_TRUE(wrong.Err.startsWith("zeroset: --shading takes flat or smooth, not 'glossy'\n"));
    // Here the value is a valid one; the refusal comes from the style, which is classic when none
    // is named.
    const TRun classic = Run({"--render", "--shading", "smooth"});
    EXPECT_EQ(classic.ExitCode, 2);
    EXPECT_TRUE(classic.Err.startsWith("zeroset: --shading goes with --style shaded\n"));
}

} // namespace
} // namespace zeroset
