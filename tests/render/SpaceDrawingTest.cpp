// Drawing triangles and segments of space.
#include "render/SpaceDrawing.h"

#include "common/ArithmeticFault.h"
#include "render/Picture.h"
#include "render/ViewTransform.h"
#include "tests/render/PictureTestUtil.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace zeroset {
namespace {

using test::FaultOf;

using test::BlankPicture;
using test::ColorAt;
using test::LinePixels;
using test::OutlinePixels;
using test::PixelsNotBackground;
using test::PixelsOfColor;
using test::RowSpans;
using test::TPixelSet;

constexpr TColor OtherFill{200, 40, 90};
constexpr TColor OtherEdge{10, 120, 10};

TPixelSet Minus(TPixelSet a, const TPixelSet& b) {
    for (const auto& pixel : b) {
        a.erase(pixel);
    }
    return a;
}

std::vector<std::uint8_t> BytesOf(const TPicture& picture) {
    return {picture.Bytes(), picture.Bytes() + picture.ByteCount()};
}

// The point of the picture plane at plane coordinates (u, v).
TVector3 InPlane(const TViewState& view, double u, double v) {
    const TBasis& b = view.Basis;
    return {u * b.x.u + v * b.x.v, u * b.y.u + v * b.y.v, u * b.z.u + v * b.z.v};
}

// A small picture that is wider than high, looked at from the default
// viewpoint.
class Draw3D : public testing::Test {
protected:
    static constexpr int Width = 120;
    static constexpr int Height = 80;

    void SetUp() override {
        picture = BlankPicture(Width, Height);
        SetWindow(view, Width, Height, -1.5, 1.5, -1.0, 1.0);
        SetPerspective(view, 60.0, 25.0, 15.0);
    }

    // Fill then edges, as a job paints a triangle.
    void Paint(TPicture& target, TVector3 p1, TVector3 p2, TVector3 p3, TColor fill,
               TColor edge) const {
        DrawTriangle3D(target, view, p1, p2, p3, fill);
        DrawTriangleEdges3D(target, view, p1, p2, p3, edge);
    }

    TPicture picture;
    TViewState view;
};

const TVector3 P1{0.3, -0.2, 0.1};
const TVector3 P2{-0.4, 0.5, -0.3};
const TVector3 P3{0.2, 0.6, 0.7};

TEST_F(Draw3D, ATriangleInsideIsFilledAndOutlinedOnTheLinesBetweenItsCornerPixels) {
    const TPixel a1 = PixelOf(view, P1);
    const TPixel a2 = PixelOf(view, P2);
    const TPixel a3 = PixelOf(view, P3);
    ASSERT_TRUE(Contains(picture, a1) && Contains(picture, a2) && Contains(picture, a3));

    Paint(picture, P1, P2, P3, FillColor, EdgeColor);
    const TPixelSet outline = OutlinePixels(a1, a2, a3, Width, Height);
    ASSERT_GT(outline.size(), 30u);
    EXPECT_EQ(PixelsOfColor(picture, EdgeColor), outline);
    EXPECT_EQ(PixelsOfColor(picture, FillColor), Minus(RowSpans(outline), outline));
    EXPECT_EQ(PixelsNotBackground(picture), RowSpans(outline));
}

TEST_F(Draw3D, ASegmentIsTheLineBetweenItsEndPixels) {
    DrawSegment3D(picture, view, P1, P3, EdgeColor);
    EXPECT_EQ(PixelsNotBackground(picture),
              LinePixels(PixelOf(view, P1), PixelOf(view, P3), Width, Height));
}

TEST_F(Draw3D, ACornerOutsideDropsTheFillAndItsTwoEdges) {
    const TVector3 outside{0.0, 0.0, 1.5};
    ASSERT_FALSE(Contains(picture, PixelOf(view, outside)));

    Paint(picture, P1, outside, P3, FillColor, EdgeColor);
    const TPixelSet inside = LinePixels(PixelOf(view, P1), PixelOf(view, P3), Width, Height);
    ASSERT_FALSE(inside.empty());
    EXPECT_EQ(PixelsNotBackground(picture), inside);
    EXPECT_EQ(PixelsOfColor(picture, EdgeColor), inside);
}

TEST_F(Draw3D, ATriangleOnOnePixelEndsInTheEdgeColour) {
    const TVector3 q1{0.1, 0.1, 0.1};
    const TVector3 q2{0.1001, 0.1, 0.1};
    const TVector3 q3{0.1, 0.1, 0.1001};
    const TPixel pixel = PixelOf(view, q1);
    ASSERT_EQ(PixelOf(view, q2), pixel);
    ASSERT_EQ(PixelOf(view, q3), pixel);

    Paint(picture, q1, q2, q3, FillColor, EdgeColor);
    EXPECT_EQ(PixelsNotBackground(picture), (TPixelSet{{pixel.x, pixel.y}}));
    EXPECT_EQ(ColorAt(picture, pixel.x, pixel.y), EdgeColor);
}

TEST_F(Draw3D, DrawingTheSameTriangleAgainChangesNothing) {
    Paint(picture, P1, P2, P3, FillColor, EdgeColor);
    const std::vector<std::uint8_t> once = BytesOf(picture);
    Paint(picture, P1, P2, P3, FillColor, EdgeColor);
    EXPECT_EQ(BytesOf(picture), once);
}

TEST_F(Draw3D, TheLaterOfTwoOverlappingTrianglesIsOnTop) {
    const TVector3 q1{0.0, -0.3, 0.4};
    const TVector3 q2{0.1, 0.8, 0.0};
    const TVector3 q3{-0.5, 0.0, -0.2};

    TPicture first = BlankPicture(Width, Height);
    Paint(first, P1, P2, P3, FillColor, EdgeColor);
    TPicture second = BlankPicture(Width, Height);
    Paint(second, q1, q2, q3, OtherFill, OtherEdge);

    Paint(picture, P1, P2, P3, FillColor, EdgeColor);
    Paint(picture, q1, q2, q3, OtherFill, OtherEdge);

    // Where the second triangle runs it is seen whole, outline included;
    // elsewhere the first one is.
    const TPixelSet covered = PixelsNotBackground(second);
    int coveredEdges = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const bool isCovered = covered.contains({x, y});
            const TColor expected = isCovered ? ColorAt(second, x, y) : ColorAt(first, x, y);
            ASSERT_EQ(ColorAt(picture, x, y), expected) << x << "," << y;
            coveredEdges += isCovered && ColorAt(first, x, y) == EdgeColor ? 1 : 0;
        }
    }
    // The case is only worth its name if edges of the first were covered.
    EXPECT_GT(coveredEdges, 0);
}

TEST_F(Draw3D, AFaultStopsTheDrawingAndKeepsWhatWasDrawnBefore) {
    Paint(picture, P1, P2, P3, FillColor, EdgeColor);
    const std::vector<std::uint8_t> before = BytesOf(picture);

    // The eye lies in the plane through the eye: its projection divides by 0.
    try {
        DrawTriangle3D(picture, view, P1, P2, view.Eye, OtherFill);
        ADD_FAILURE() << "no fault";
    } catch (const TArithmeticFault& fault) {
        EXPECT_EQ(fault.Kind(), TFaultKind::DivisionByZero);
    }
    EXPECT_EQ(BytesOf(picture), before);

    // Just in front of that plane a point projects far beyond 32-bit columns.
    // The first edge is drawn, the second faults before it draws.
    const TVector3 n = view.Normal;
    const TVector3 nearEye{view.Eye.x - 1e-9 * n.x + 0.5 * view.Basis.x.u,
                           view.Eye.y - 1e-9 * n.y + 0.5 * view.Basis.y.u,
                           view.Eye.z - 1e-9 * n.z + 0.5 * view.Basis.z.u};
    try {
        DrawTriangleEdges3D(picture, view, P1, P3, nearEye, OtherEdge);
        ADD_FAILURE() << "no fault";
    } catch (const TArithmeticFault& fault) {
        EXPECT_EQ(fault.Kind(), TFaultKind::InvalidOperation);
    }
    TPicture expected = BlankPicture(Width, Height);
    Paint(expected, P1, P2, P3, FillColor, EdgeColor);
    DrawLine(expected, PixelOf(view, P1), PixelOf(view, P3), OtherEdge);
    EXPECT_EQ(BytesOf(picture), BytesOf(expected));
}

TEST(PixelOf, AFaultOfTheColumnIsReportedBeforeOneOfTheRow) {
    // 1e300 pixels per unit: a point 1e10 to the right overflows its column,
    // and a thousandth up puts its row far beyond 32-bit range.
    TViewState view;
    SetWindow(view, 500, 500, 0.0, 5e-298, 0.0, 5e-298);
    SetPerspective(view, 60.0, 25.0, 15.0);
    const TVector3 p = InPlane(view, 1e10, 1e-3);
    const TPlaneVector uv = PlaneCoords(view, CentralProject(view, p));
    ASSERT_EQ(FaultOf([&] { ColumnOf(view, uv.u); }), TFaultKind::Overflow);
    ASSERT_EQ(FaultOf([&] { RowOf(view, uv.v); }), TFaultKind::InvalidOperation);

    EXPECT_EQ(FaultOf([&] { PixelOf(view, p); }), TFaultKind::Overflow);
    TPicture picture = BlankPicture(500, 500);
    EXPECT_EQ(
        FaultOf([&] {
            DrawSurfaceTriangle3D(picture, view, {0, 0, 0}, p, {0, 0, 0}, FillColor, EdgeColor);
        }),
        TFaultKind::Overflow);
}

TEST_F(Draw3D, ACornerOnColumnMinus2To31DrawsOnlyTheOtherEdgeInTheEdgeColour) {
    // Column -2^31 is still a column, far outside the picture, but the job's
    // quick pixel mapping cannot tell it from a refused one and leaves the
    // triangle to the reference operations. That far out the projection
    // moves a point of the plane by a fraction of a pixel: a few corrections
    // of u put its column on the target.
    constexpr double Target = -2147483648.0;
    double u = (Target - view.OriginX) / view.ScaleX;
    TVector3 far = InPlane(view, u, 0.2);
    for (int step = 0; step < 4; ++step) {
        const double projected = PlaneCoords(view, CentralProject(view, far)).u;
        u += (Target - (view.ScaleX * projected + view.OriginX)) / view.ScaleX;
        far = InPlane(view, u, 0.2);
    }
    ASSERT_EQ(PixelOf(view, far).x, std::numeric_limits<std::int32_t>::min());
    TPixel a1;
    TPixel a2;
    TPixel a3;
    ASSERT_FALSE(TryTrianglePixels(view, P1, far, P3, a1, a2, a3));

    DrawSurfaceTriangle3D(picture, view, P1, far, P3, OtherFill, OtherEdge);
    const TPixelSet edge = LinePixels(PixelOf(view, P1), PixelOf(view, P3), Width, Height);
    ASSERT_FALSE(edge.empty());
    EXPECT_EQ(PixelsNotBackground(picture), edge);
    EXPECT_EQ(PixelsOfColor(picture, OtherEdge), edge);
}

} // namespace
} // namespace zeroset
