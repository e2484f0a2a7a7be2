// Filling a triangle through its marker outline.
#include "render/TriangleFill.h"

#include "render/Picture.h"
#include "tests/render/PictureTestUtil.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace zeroset {
namespace {

using test::BlankPicture;
using test::ColorAt;
using test::OutlinePixels;
using test::PixelsNotBackground;
using test::PixelsOfColor;
using test::RowSpans;
using test::SetColorAt;
using test::TPixelSet;

// The two sizes differ, so a fill that mixed up columns and rows would give a wrong pixel set.
constexpr int Width = 30;
constexpr int Height = 18;

// Copies the bytes into a vector of its own, so the snapshot stays as it was while later fills
// write to the picture.
std::vector<std::uint8_t> BytesOf(const TPicture& picture) {
    return {picture.Bytes(), picture.Bytes() + picture.ByteCount()};
}

struct TFillCase {
    const char* name;
    TPixel p1;
    TPixel p2;
    TPixel p3;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TFillCase.
void PrintTo(const TFillCase& c, std::ostream* out) {
    *out << c.name;
}

class FillInside : public testing::TestWithParam<TFillCase> {};

// Expected: in every row of the outline, every pixel from its leftmost to its
// rightmost outline pixel takes the fill colour; nothing else changes.
TEST_P(FillInside, PaintsTheRowSpansOfItsOutline) {
    const TFillCase& c = GetParam();
    TPicture picture = BlankPicture(Width, Height);
    FillTriangle(picture, c.p1, c.p2, c.p3, FillColor);
    const TPixelSet expected = RowSpans(OutlinePixels(c.p1, c.p2, c.p3, Width, Height));
    EXPECT_EQ(PixelsOfColor(picture, FillColor), expected);
    // Catches leftovers in other colours: a marker pixel outside the spans would pass the check
    // above but not this one.
    EXPECT_EQ(PixelsNotBackground(picture), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FillInside,
    testing::Values(
        TFillCase{"OnePixel", {4, 7}, {4, 7}, {4, 7}}, TFillCase{"Thin", {0, 0}, {29, 1}, {28, 2}},
        TFillCase{"Steep", {10, 0}, {12, 17}, {11, 3}},
        TFillCase{"Obtuse", {1, 10}, {25, 12}, {5, 11}},
        TFillCase{"TouchingAllFourEdges", {0, 0}, {Width - 1, 9}, {3, Height - 1}},
        TFillCase{
            "CornersInTheCorners", {Width - 1, 0}, {0, Height - 1}, {Width - 1, Height - 1}}));

TEST(FillTriangle, ExactRowsForASmallTriangle) {
    // Worked out by hand from the three lines: (0,0)-(4,2) sets (1,0) and
    // (3,1) at its ties, (0,3)-(4,2) sets (1,3), (2,3) and (3,2).
    TPicture picture = BlankPicture(6, 4);
    FillTriangle(picture, {0, 0}, {4, 2}, {0, 3}, FillColor);
    // The side (0,0)-(0,3) puts column 0 in the outline of every row, so each row runs from 0 to
    // its rightmost outline pixel: row 1 to column 3, row 3 to column 2.
    const TPixelSet expected{{0, 0}, {1, 0},                         //
                             {0, 1}, {1, 1}, {2, 1}, {3, 1},         //
                             {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, //
                             {0, 3}, {1, 3}, {2, 3}};
    EXPECT_EQ(PixelsNotBackground(picture), expected);
    EXPECT_EQ(PixelsOfColor(picture, FillColor), expected);
}

TEST(FillTriangle, OneRowAndOneColumnPaintBetweenTheirOuterCorners) {
    TPicture picture = BlankPicture(Width, Height);
    // The corner given last lies between the other two, so the ends of the span must come from the
    // smallest and largest coordinate, not from the order of the arguments.
    FillTriangle(picture, {9, 5}, {3, 5}, {6, 5}, FillColor);
    FillTriangle(picture, {20, 12}, {20, 2}, {20, 8}, FillColor);
    TPixelSet expected;
    for (int x = 3; x <= 9; ++x) {
        expected.insert({x, 5});
    }
    for (int y = 2; y <= 12; ++y) {
        expected.insert({20, y});
    }
    EXPECT_EQ(PixelsNotBackground(picture), expected);
}

TEST(FillTriangle, ACornerOutsideThePictureLeavesItUntouched) {
    // Each corner is exactly one step past an edge: columns 0 to 29 and rows 0 to 17 are inside.
    const std::vector<TPixel> outside{{Width, 5}, {5, Height}, {-1, 5}, {5, -1}};
    for (const TPixel corner : outside) {
        TPicture picture = BlankPicture(Width, Height);
        const std::vector<std::uint8_t> before = BytesOf(picture);
        FillTriangle(picture, {2, 2}, corner, {10, 12}, FillColor);
        FillTriangle(picture, corner, {2, 2}, {10, 12}, FillColor);
        // Comparing after both fills shows that nothing was drawn, not even the part of the
        // outline that lies inside.
        EXPECT_EQ(BytesOf(picture), before) << "corner " << corner.x << "," << corner.y;
    }
}

TEST(FillTriangle, LeavesNoMarkerAfterManyRandomTriangles) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> column(0, Width - 1);
    std::uniform_int_distribution<int> row(0, Height - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    // One picture serves all rounds, so each triangle lands on the colours left by the earlier
    // ones.
    TPicture picture = BlankPicture(Width, Height);
    for (int i = 0; i < 2000; ++i) {
        // Braces evaluate their items from left to right, so the column is always drawn before the
        // row and the sequence stays repeatable.
        const TPixel p1{column(random), row(random)};
        const TPixel p2{column(random), row(random)};
        const TPixel p3{column(random), row(random)};
        TColor color{static_cast<std::uint8_t>(byte(random)),
                     static_cast<std::uint8_t>(byte(random)),
                     static_cast<std::uint8_t>(byte(random))};
        // A fill in the marker colour would leave markers behind, which could stretch a later fill
        // and would break the final check.
        if (color == MarkerColor) {
            color.b = 0;
        }
        // Each fill covers exactly its own row spans, whatever lay beneath.
        const TPicture before = picture;
        FillTriangle(picture, p1, p2, p3, color);
        const TPixelSet spans = RowSpans(OutlinePixels(p1, p2, p3, Width, Height));
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const TColor expected = spans.contains({x, y}) ? color : ColorAt(before, x, y);
                // Stops at the first wrong pixel, since the following rounds would build on a
                // spoilt picture.
                ASSERT_EQ(ColorAt(picture, x, y), expected)
                    << "triangle " << i << " pixel " << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(PixelsOfColor(picture, MarkerColor).empty());
}

TEST(FillTriangle, AMarkerAlreadyInTheBoxIsReachedByTheFill) {
    // The triangle (2,2), (10,2), (2,10) reaches column 4 in row 8 on its own;
    // a marker at (10, 8) stretches that row's fill to it. One outside the box
    // stays, and so does a pixel with only two marker bytes.
    TPicture picture = BlankPicture(Width, Height);
    // The corners span columns 2 to 10 and rows 2 to 10, so this marker sits on the last column of
    // the box and still counts as inside.
    SetColorAt(picture, 10, 8, MarkerColor);
    SetColorAt(picture, 12, 8, MarkerColor);
    // Inside the box: taken for a marker, it would stretch row 9, whose own span ends at column 3,
    // as far as column 9.
    SetColorAt(picture, 9, 9, TColor{254, 254, 0});
    FillTriangle(picture, {2, 2}, {10, 2}, {2, 10}, FillColor);

    for (int x = 2; x <= 10; ++x) {
        EXPECT_EQ(ColorAt(picture, x, 8), FillColor) << "column " << x;
    }
    EXPECT_EQ(ColorAt(picture, 11, 8), BackgroundColor);
    EXPECT_EQ(ColorAt(picture, 9, 9), (TColor{254, 254, 0}));
    EXPECT_EQ(PixelsOfColor(picture, MarkerColor), (TPixelSet{{12, 8}}));
}

} // namespace
} // namespace zeroset
