// The picture, clearing, and the digital line.
#include "render/Picture.h"

#include "render/TriangleFill.h"
#include "tests/render/PictureTestUtil.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace zeroset {
namespace {

using test::BlankPicture;
using test::ColorAt;
using test::LinePixels;
using test::PixelsOfColor;
using test::TPixelSet;

TEST(Picture, SetPictureGivesRowsOfThreeBytesPerPixelFromTheTop) {
    TPicture picture;
    picture.SetPicture(7, 3);
    EXPECT_EQ(picture.Width(), 7);
    EXPECT_EQ(picture.Height(), 3);
    EXPECT_EQ(picture.BytesPerRow(), 21u);
    EXPECT_EQ(picture.ByteCount(), 63u);
    EXPECT_EQ(picture.Row(2) - picture.Row(0), 42);

    picture.SetPicture(2, 5);
    EXPECT_EQ(picture.ByteCount(), 30u);
    EXPECT_EQ(picture.Row(4) - picture.Bytes(), 24);
}

TEST(Picture, ClearPictureStoresBlueGreenRedInEveryPixel) {
    // A picture wider than high catches width and height swapped.
    TPicture picture;
    picture.SetPicture(9, 4);
    ClearPicture(picture, 255, 255, 230);
    for (std::size_t i = 0; i < picture.ByteCount(); i += 3) {
        ASSERT_EQ(picture.Bytes()[i], 230) << "pixel " << i / 3;
        ASSERT_EQ(picture.Bytes()[i + 1], 255) << "pixel " << i / 3;
        ASSERT_EQ(picture.Bytes()[i + 2], 255) << "pixel " << i / 3;
    }

    ClearPicture(picture, 1, 2, 3);
    EXPECT_EQ(picture.Row(3)[3 * 8], 3);
    EXPECT_EQ(picture.Row(3)[3 * 8 + 1], 2);
    EXPECT_EQ(picture.Row(3)[3 * 8 + 2], 1);
}

struct TLineCase {
    TPixel from;
    TPixel to;
    TPixelSet expected;
};

class DrawLineCases : public testing::TestWithParam<TLineCase> {};

TEST_P(DrawLineCases, SetsExactlyTheLinePixelsInEitherDirection) {
    const TLineCase& c = GetParam();
    EXPECT_EQ(LinePixels(c.from, c.to, 20, 12), c.expected);
    EXPECT_EQ(LinePixels(c.to, c.from, 20, 12), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Walks, DrawLineCases,
                         testing::Values(
                             // A single pixel.
                             TLineCase{{5, 5}, {5, 5}, {{5, 5}}},
                             // Vertical, down and up; horizontal.
                             TLineCase{
                                 {2, 8}, {2, 3}, {{2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {2, 8}}},
                             TLineCase{{7, 3}, {3, 3}, {{3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}},
                             // The two diagonals.
                             TLineCase{{1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
                             TLineCase{{4, 1}, {1, 4}, {{4, 1}, {3, 2}, {2, 3}, {1, 4}}},
                             // Shallow rising and falling in the picture; a tie keeps the row of
                             // the left end.
                             TLineCase{{0, 0}, {2, 1}, {{0, 0}, {1, 0}, {2, 1}}},
                             TLineCase{{0, 1}, {2, 0}, {{0, 1}, {1, 1}, {2, 0}}},
                             TLineCase{{0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}},
                             TLineCase{{0, 1}, {4, 0}, {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}}},
                             // Steep both ways; a tie keeps the column of the left end.
                             TLineCase{{0, 0}, {1, 2}, {{0, 0}, {0, 1}, {1, 2}}},
                             TLineCase{{0, 2}, {1, 0}, {{0, 2}, {0, 1}, {1, 0}}},
                             TLineCase{{0, 0}, {1, 4}, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}}},
                             TLineCase{{0, 4}, {1, 0}, {{0, 4}, {0, 3}, {0, 2}, {1, 1}, {1, 0}}},
                             // Ends on the picture's last column and row.
                             TLineCase{{19, 11}, {17, 11}, {{17, 11}, {18, 11}, {19, 11}}},
                             // An end outside the picture drops the whole line.
                             TLineCase{{3, 3}, {20, 3}, {}}, TLineCase{{3, 3}, {3, 12}, {}},
                             TLineCase{{-1, 3}, {3, 3}, {}}, TLineCase{{3, -1}, {3, 3}, {}},
                             TLineCase{{-5, -5}, {30, 30}, {}}));

TEST(DrawLine, StoresTheColourAsBlueGreenRed) {
    TPicture picture = BlankPicture(4, 4);
    DrawLine(picture, {1, 2}, {1, 2}, 10, 20, 30);
    const std::uint8_t* pixel = picture.Row(2) + 3;
    EXPECT_EQ(pixel[0], 30);
    EXPECT_EQ(pixel[1], 20);
    EXPECT_EQ(pixel[2], 10);
}

TEST(DrawLine, RandomLinesAreSymmetricConnectedAndEndOnTheirEnds) {
    // A picture that is not square, so swapped bounds would show.
    constexpr int Width = 41;
    constexpr int Height = 23;
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> column(0, Width - 1);
    std::uniform_int_distribution<int> row(0, Height - 1);
    for (int i = 0; i < 1500; ++i) {
        const TPixel a{column(random), row(random)};
        const TPixel b{column(random), row(random)};
        const TPixelSet forward = LinePixels(a, b, Width, Height);
        ASSERT_EQ(forward, LinePixels(b, a, Width, Height))
            << "(" << a.x << "," << a.y << ") - (" << b.x << "," << b.y << ")";

        // One pixel per step of the major axis, both ends included.
        const int dx = std::abs(b.x - a.x);
        const int dy = std::abs(b.y - a.y);
        ASSERT_EQ(forward.size(), static_cast<std::size_t>(std::max(dx, dy) + 1));
        ASSERT_TRUE(forward.contains({a.x, a.y}));
        ASSERT_TRUE(forward.contains({b.x, b.y}));
        std::vector<int> perMajor(static_cast<std::size_t>(std::max(Width, Height)), 0);
        for (const auto& [x, y] : forward) {
            ++perMajor[static_cast<std::size_t>(dx >= dy ? x : y)];
            // Along the minor axis the walk stays within half a pixel of the
            // ideal line: |cross| / max(dx, dy) is that distance.
            const int cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
            ASSERT_LE(2 * std::abs(cross), std::max(dx, dy)) << "pixel " << x << "," << y;
        }
        for (int count : perMajor) {
            ASSERT_LE(count, 1);
        }
    }
}

// A drawing style of the test's own, through the picture's public drawing
// interface alone: the rectangle with corners a and b (a above and left of b)
// in color.
void DrawRectangle(TPicture& picture, TPixel a, TPixel b, TColor color) {
    for (int y = a.y; y <= b.y; ++y) {
        std::uint8_t* row = picture.RowToDraw(y);
        for (int x = a.x; x <= b.x; ++x) {
            PutPixel(row, x, color);
        }
    }
    picture.Drew(color);
}

// The promise the triangle fill relies on to skip its search for marker
// pixels: given only while every write since the last clear is known and none
// left a marker. When it is given, no marker pixel may exist.
TEST(Picture, VouchesForNoMarkerOnlyWhileEveryWriteIsKnownAndNoneWasAMarker) {
    struct TStep {
        const char* name;
        std::function<void(TPicture&)> apply;
        bool holdsNoMarker;
    };
    const TPixel a{1, 1};
    const TPixel b{8, 2};
    const TPixel c{3, 5};
    const std::vector<TStep> steps{
        {"SetPicture", [](TPicture& p) { p.SetPicture(10, 6); }, true},
        {"ClearInMarker", [](TPicture& p) { ClearPicture(p, MarkerColor); }, false},
        {"ClearInBackground", [](TPicture& p) { ClearPicture(p, BackgroundColor); }, true},
        {"Line", [&](TPicture& p) { DrawLine(p, a, b, EdgeColor); }, true},
        {"FillTriangle", [&](TPicture& p) { FillTriangle(p, a, b, c, FillColor); }, true},
        {"FillOutlined",
         [&](TPicture& p) { FillOutlinedTriangle(p, a, b, c, FillColor, EdgeColor); }, true},
        {"MarkerLineOutside",
         [&](TPicture& p) {
             DrawLine(p, a, {10, 2}, MarkerColor);
         },
         true},
        {"RowWriteAccess", [](TPicture& p) { p.Row(3)[0] = 7; }, false},
        {"FillAfterRowAccess", [&](TPicture& p) { FillTriangle(p, a, b, c, FillColor); }, false},
        {"ClearAgain", [](TPicture& p) { ClearPicture(p, BackgroundColor); }, true},
        {"MarkerLine", [&](TPicture& p) { DrawLine(p, a, b, MarkerColor); }, false},
        {"ClearOnceMore", [](TPicture& p) { ClearPicture(p, BackgroundColor); }, true},
        {"MarkerFill", [&](TPicture& p) { FillTriangle(p, a, b, c, MarkerColor); }, false},
        {"NewPicture", [](TPicture& p) { p.SetPicture(10, 6); }, true},
        {"MarkerEdges",
         [&](TPicture& p) { FillOutlinedTriangle(p, a, b, c, FillColor, MarkerColor); }, false},
        {"ClearForOwnStyle", [](TPicture& p) { ClearPicture(p, BackgroundColor); }, true},
        {"OwnStyle", [&](TPicture& p) { DrawRectangle(p, a, b, FillColor); }, true},
        // A marker line as a step of a drawing that covers it again.
        {"OwnStyleOverAMarkerStep",
         [&](TPicture& p) {
             PaintLine(p, a, b, MarkerColor);
             DrawRectangle(p, a, b, EdgeColor);
         },
         true},
        {"OwnStyleInMarker", [&](TPicture& p) { DrawRectangle(p, c, c, MarkerColor); }, false},
    };
    TPicture picture;
    for (const TStep& step : steps) {
        step.apply(picture);
        EXPECT_EQ(picture.HoldsNoMarker(), step.holdsNoMarker) << step.name;
        if (picture.HoldsNoMarker()) {
            EXPECT_TRUE(PixelsOfColor(picture, MarkerColor).empty()) << step.name;
        }
    }
}

} // namespace
} // namespace zeroset
