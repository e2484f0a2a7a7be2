// zeroset --section run as a user runs it from a shell: the picture it writes,
// pixel by pixel, its figures, and the refusals of the option.
#include "tests/support/ProgramTestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace zeroset {
namespace {

using TRun = test::TProgramRun;

// The fixture adds nothing of its own: Run, Read and the folder dir that the tests use come from
// the base class. A separate type gives these tests their own suite name.
class SectionCommandLineTest : public test::ProgramFolderTest {};

// Reads a little-endian 32-bit number by starting at the highest byte and shifting it up: the
// bytes 34 00 00 00 in hexadecimal give 52. The caller must make sure that at + 3 lies inside the
// array.
std::uint32_t Word(const QByteArray& bytes, int at) {
    std::uint32_t word = 0;
    for (int n = 3; n >= 0; --n) {
        // A QByteArray holds char, which may be signed. Without the cast a byte of 0x80 or more
        // would be sign-extended and overwrite the higher bytes already read.
        word = word << 8 | static_cast<std::uint8_t>(bytes[at + n]);
    }
    return word;
}

// What a pixel should show, and the colour of each.
enum class TSide { Inside, Outside, Undefined };

// Columns count from the left and rows from the top. The result is "red,green,blue" in decimal,
// the form ColourOf uses, so the two can be compared as text.
std::string ColourName(const QByteArray& bmp, int width, int height, int c, int r) {
    // A 24-bit bitmap: rows from the bottom, each padded to 4 bytes, blue
    // first.
    const int rowBytes = (3 * width + 3) / 4 * 4;
    // The header's word at 10 says where the pixels start. For a picture of 52 by 37 a row takes
    // 156 bytes, so the top row, r = 0, starts 36 * 156 = 5616 bytes after that point.
    const int at = static_cast<int>(Word(bmp, 10)) + (height - 1 - r) * rowBytes + 3 * c;
    const int b = static_cast<std::uint8_t>(bmp[at]);
    const int g = static_cast<std::uint8_t>(bmp[at + 1]);
    const int red = static_cast<std::uint8_t>(bmp[at + 2]);
    return std::to_string(red) + "," + std::to_string(g) + "," + std::to_string(b);
}

const char* ColourOf(TSide side) {
    switch (side) {
    case TSide::Inside:
        return "143,235,255";
    case TSide::Outside:
        return "255,255,230";
    case TSide::Undefined:
        return "255,120,120";
    }
    // Reached only by a value that is none of the enumerators; the empty text matches no result of
    // ColourName.
    return "";
}

// Every pixel of the written picture against side(u, v) at its centre, the
// centre computed from the box's bounds; and the figures against the counts.
void ExpectSection(const QByteArray& bmp, const QString& stats, int width, int height, double u1,
                   double u2, double v1, double v2,
                   const std::function<TSide(double u, double v)>& side) {
    // The file and info headers take 14 + 40 bytes, so past this check the header words at 10, 18
    // and 22 can be read. A failed ASSERT leaves this function only, not the test that called it.
    ASSERT_GT(bmp.size(), 54);
    ASSERT_EQ(static_cast<int>(Word(bmp, 18)), width);
    // The height must be positive as well as right: a bitmap stored from the top down has a
    // negative one, and ColourName counts rows from the bottom.
    ASSERT_EQ(static_cast<int>(Word(bmp, 22)), height);
    // Indexed by the value of TSide, so the order of its enumerators must stay that of the three
    // figures below.
    int counts[3] = {0, 0, 0};
    int wrong = 0;
    for (int r = 0; r < height; ++r) {
        // Row 0 is the top one, so v falls from v2 as r grows. With v from -0.75 to 1 over 37 rows
        // a step is about 0.0473 and the first centre about 0.9764.
        const double v = v2 - (r + 0.5) * (v2 - v1) / height;
        for (int c = 0; c < width; ++c) {
            const double u = u1 + (c + 0.5) * (u2 - u1) / width;
            const TSide expected = side(u, v);
            // Counted from the expected side and not from the picture, so the figures are checked
            // independently of the colours.
            ++counts[static_cast<int>(expected)];
            // The count of wrong pixels grows only on a mismatch, and only the first three are
            // reported; a wholly wrong picture of 52 by 37 would otherwise give 1924 failures.
            if (ColourName(bmp, width, height, c, r) != ColourOf(expected) && ++wrong <= 3) {
                ADD_FAILURE() << "pixel " << c << "," << r << " is "
                              << ColourName(bmp, width, height, c, r);
            }
        }
    }
    EXPECT_EQ(stats, QStringLiteral("{\"section_inside\":%1,\"section_outside\":%2,"
                                    "\"section_undefined\":%3}\n")
                         .arg(counts[0])
                         .arg(counts[1])
                         .arg(counts[2]));
}

TEST_F(SectionCommandLineTest, DrawsTheSectionOfASpherePixelByPixelWithItsFigures) {
    // The two ranges and the two sizes all differ, so swapped or mirrored axes would move the disc
    // and show up as wrong pixels.
    const TRun run =
        Run({"--render", "--section", "z=0.25", "--formula", "x^2+y^2+z^2-0.5", "--x-range",
             "-1,1.5", "--y-range", "-0.75,1", "--size", "52x37", "--stats", "-o", "sphere.bmp"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
    ExpectSection(
        Read("sphere.bmp"), run.Out, 52, 37, -1.0, 1.5, -0.75, 1.0, [](double x, double y) {
            // At z = 0.25 the section is x^2 + y^2 <= 0.4375, a disc of radius about 0.661 that
            // fits whole in the box. A value of exactly 0 counts as inside.
            return x * x + y * y + 0.25 * 0.25 - 0.5 <= 0.0 ? TSide::Inside : TSide::Outside;
        });
}

TEST_F(SectionCommandLineTest, ShowsWhereTheFormulaFailsAcrossAPlaneOfY) {
    // sqrt fails left of x = 0; the picture's axes are x and z.
    const TRun run = Run({"--render", "--section", "y=0.5", "--formula", "sqrt(x)+z-0.25", "--size",
                          "40x30", "--stats", "-o", "root.bmp"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    // No ranges are passed, so the bounds of -1 and 1 are the program's defaults. The column
    // centres nearest to 0 are -0.025 and 0.025, which makes 20 of the 40 columns undefined.
    ExpectSection(Read("root.bmp"), run.Out, 40, 30, -1.0, 1.0, -1.0, 1.0, [](double x, double z) {
        if (x < 0.0) {
            // Must come before the square root: that would give NaN, the comparison with 0 would
            // be false, and the pixel would be expected outside.
            return TSide::Undefined;
        }
        return std::sqrt(x) + z - 0.25 <= 0.0 ? TSide::Inside : TSide::Outside;
    });
}

TEST_F(SectionCommandLineTest, WritesPngByTheNamesEnd) {
    ASSERT_EQ(Run({"--render", "--section", "x=0", "-o", "section.png"}).ExitCode, 0);
    EXPECT_TRUE(Read("section.png").startsWith("\x89PNG\r\n\x1a\n"));
}

TEST_F(SectionCommandLineTest, RefusesWhatDoesNotGoWithASection) {
    struct TCase {
        QStringList arguments;
        QString error;
    };
    // The first case lacks --render on purpose of its message; the rest have it. A decimal comma
    // is refused, and so is 1e999, which is too large for a finite double.
    const TCase cases[] = {
        {{"--section", "z=0"}, "--section goes with --render"},
        {{"--render", "--section", "z=0", "--mesh", "m.stl"}, "--section does not go with --mesh"},
        {{"--render", "--section", "z=0", "--order", "depth"},
         "--order does not go with --section"},
        {{"--render", "--section", "z=0", "--style", "shaded"},
         "--style does not go with --section"},
        {{"--render", "--section", "z=0", "--edges", "on"}, "--edges does not go with --section"},
        {{"--render", "--section", "z=0", "--antialias", "2"},
         "--antialias does not go with --section"},
        {{"--render", "--section", "w=0"},
         "--section takes x=V, y=V or z=V, V a finite number, not 'w=0'"},
        {{"--render", "--section", "z"},
         "--section takes x=V, y=V or z=V, V a finite number, not 'z'"},
        {{"--render", "--section", "z=1,5"},
         "--section takes x=V, y=V or z=V, V a finite number, not 'z=1,5'"},
        {{"--render", "--section", "z=1e999"},
         "--section takes x=V, y=V or z=V, V a finite number, not 'z=1e999'"},
        {{"--render", "--section", "z=0", "-o", "s.svg"},
         "-o 's.svg': a section is saved as PNG or BMP"},
    };
    for (const TCase& c : cases) {
        const TRun run = Run(c.arguments);
        EXPECT_EQ(run.ExitCode, 2) << c.error.toStdString();
        EXPECT_EQ(run.Err,
                  QStringLiteral("zeroset: %1\nTry 'zeroset --help' for more information.\n")
                      .arg(c.error));
        // The cases share one folder, so a file left by one of them also fails those after it.
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << c.error.toStdString();
    }
}

} // namespace
} // namespace zeroset
