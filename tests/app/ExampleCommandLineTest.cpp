// --example and --list-examples as a user runs them from a shell.
#include "tests/support/ProgramTestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zeroset {
namespace {

using TRun = test::TProgramRun;

// GoogleTest builds a new fixture for each test, so a test starts in an empty temporary directory
// of its own, and a file left by one run cannot satisfy or spoil the check of another.
class ExampleCommandLineTest : public ::testing::Test {
protected:
    TRun Run(const QStringList& arguments) {
        return test::RunHeadless(dir.path(), ZEROSET_PROGRAM, arguments, 30000);
    }

    QTemporaryDir dir;
};

TEST_F(ExampleCommandLineTest, ListNamesEverySurfaceOnALineOfItsOwn) {
    const TRun run = Run({"--list-examples"});
    EXPECT_EQ(run.ExitCode, 0);
    // The output ends in a line break, or may hold blank lines; dropping empty pieces keeps them
    // out of the count below.
    const QStringList lines = run.Out.split('\n', Qt::SkipEmptyParts);
    EXPECT_GE(lines.size(), 12);
    for (const char* name :
         {"sphere ", "torus ", "cayley ", "clebsch ", "kummer ", "barth ", "chmutov ", "gyroid ",
          "schwarz-p ", "double-cone ", "hyperboloids "}) {
        // The caret ties the name to the start of a line and the blank inside the name ends it, so
        // a mention within another surface's description does not count. A size of 1 also rejects
        // duplicates.
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^%1").arg(name))).size(), 1)
            << name;
    }
}

TEST_F(ExampleCommandLineTest, AnExamplePresetsTheFieldsAndItsParameters) {
    // The torus draws only with its radii r and t in place.
    const TRun torus = Run({"--example", "torus", "--render", "--stats", "-o", "torus.bmp"});
    EXPECT_EQ(torus.ExitCode, 0) << torus.Err.toStdString();
    EXPECT_TRUE(torus.Out.contains("{\"nx\":40,\"ny\":40,\"nz\":17,")) << torus.Out.toStdString();
    EXPECT_FALSE(torus.Out.contains("\"triangles\":0,"));
}

TEST_F(ExampleCommandLineTest, FieldOptionsOverrideTheExampleWhereverTheyStand) {
    const TRun before = Run({"--nodal-points", "11", "--example", "sphere", "--render", "--stats"});
    const TRun after = Run({"--example", "sphere", "--nodal-points", "11", "--render", "--stats"});
    EXPECT_EQ(before.ExitCode, 0) << before.Err.toStdString();
    // Comparing the whole output, not just the grid, shows that the option's place changes nothing
    // in the statistics.
    EXPECT_EQ(before.Out, after.Out);
    // The sphere's own 25 nodal points give 24 nodes a side.
    EXPECT_TRUE(before.Out.contains("{\"nx\":11,\"ny\":11,\"nz\":11,")) << before.Out.toStdString();
}

TEST_F(ExampleCommandLineTest, AnUnknownNameIsAUsageErrorThatNamesTheGallery) {
    // The capital T is the point: gallery names are matched with case, so "Torus" does not find
    // "torus".
    const TRun run = Run({"--example", "Torus", "--render"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_TRUE(run.Err.startsWith("zeroset: --example: no surface 'Torus' in the gallery; it "
                                   "has sphere, torus, "))
        << run.Err.toStdString();
    // A usage error must leave no picture behind in the run's directory.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace zeroset
