// The job's one-pass triangle drawing against the two reference operations it
// stands for: FillOutlinedTriangle against FillTriangle and three DrawLine
// calls, DrawSurfaceTriangle3D against DrawTriangle3D and
// DrawTriangleEdges3D. Both ways run on two copies of one picture, which must
// stay identical byte for byte, and must raise the same fault.
#include "common/ArithmeticFault.h"
#include "render/Picture.h"
#include "render/SpaceDrawing.h"
#include "render/TriangleFill.h"
#include "render/ViewTransform.h"
#include "tests/render/PictureTestUtil.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace zeroset {
namespace {

using test::FaultOf;

using test::BlankPicture;
using test::SetColorAt;

std::vector<std::uint8_t> BytesOf(const TPicture& picture) {
    return {picture.Bytes(), picture.Bytes() + picture.ByteCount()};
}

// Random drawing material. Sizes, colours and positions are drawn from a few
// classes each, so that the rare cases (one-pixel pictures, corners outside,
// the marker colour itself) come up often enough.
class TRandom {
public:
    explicit TRandom(unsigned seed) : engine_(seed) {}

    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
    double Real(double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(engine_);
    }
    bool Chance(double p) { return std::bernoulli_distribution(p)(engine_); }

    std::uint8_t Byte() { return static_cast<std::uint8_t>(Int(0, 255)); }

    // The job's colours, the marker colour, colours one byte away from it,
    // and anything at all.
    TColor Color() {
        switch (Int(0, 6)) {
        case 0:
            return FillColor;
        case 1:
            return EdgeColor;
        case 2:
            return MarkerColor;
        case 3:
            return {254, 254, 0};
        case 4:
            return {Byte(), 254, 254};
        default:
            return {Byte(), Byte(), Byte()};
        }
    }

    // Mostly small pictures, some of one row or column, and some taller than
    // the rows the fast fill traces on the stack.
    std::pair<int, int> PictureSize() {
        switch (Int(0, 5)) {
        case 0:
            return {Int(1, 4), Int(1, 4)};
        case 1:
            return {Int(1, 60), 1};
        case 2:
            return {1, Int(1, 60)};
        case 3:
            return {Int(40, 120), Int(270, 320)};
        default:
            return {Int(5, 90), Int(5, 70)};
        }
    }

    // Marker pixels and near-marker pixels written straight into the rows,
    // the same in both pictures, for the fill to find.
    void ScatterMarkers(TPicture& a, TPicture& b) {
        const int count = Int(1, 1 + a.Width() * a.Height() / 20);
        for (int k = 0; k < count; ++k) {
            const int x = Int(0, a.Width() - 1);
            const int y = Int(0, a.Height() - 1);
            const TColor color = Chance(0.7) ? MarkerColor : Color();
            SetColorAt(a, x, y, color);
            SetColorAt(b, x, y, color);
        }
    }

private:
    std::mt19937 engine_;
};

// Two copies of a random picture: cleared in a random colour, sometimes with
// markers written in.
std::pair<TPicture, TPicture> TwoPictures(TRandom& random) {
    const auto [width, height] = random.PictureSize();
    TPicture a;
    a.SetPicture(width, height);
    ClearPicture(a, random.Chance(0.5) ? BackgroundColor : random.Color());
    TPicture b = a;
    if (random.Chance(0.5)) {
        random.ScatterMarkers(a, b);
    }
    return {std::move(a), std::move(b)};
}

TEST(FillOutlinedTriangle, PaintsWhatTheFillAndThreeLinesPaintForRandomTriangles) {
    TRandom random(20240607);
    int painted = 0;
    for (int scene = 0; scene < 400; ++scene) {
        auto [reference, fast] = TwoPictures(random);
        const int width = reference.Width();
        const int height = reference.Height();
        for (int k = 0; k < 30; ++k) {
            // Corners crowded round one pixel (triangles degenerate to lines
            // and points), anywhere inside, or reaching a little outside.
            const int kind = random.Int(0, 2);
            const int cx = random.Int(0, width - 1);
            const int cy = random.Int(0, height - 1);
            const int marginX = kind == 2 ? width / 4 + 1 : 0;
            const int marginY = kind == 2 ? height / 4 + 1 : 0;
            const auto corner = [&] {
                if (kind == 0) {
                    return TPixel{cx + random.Int(-2, 2), cy + random.Int(-2, 2)};
                }
                return TPixel{random.Int(-marginX, width - 1 + marginX),
                              random.Int(-marginY, height - 1 + marginY)};
            };
            const TPixel p1 = corner();
            const TPixel p2 = random.Chance(0.1) ? p1 : corner();
            const TPixel p3 = corner();
            const TColor fill = random.Color();
            const TColor edge = random.Color();

            FillTriangle(reference, p1, p2, p3, fill);
            DrawLine(reference, p1, p2, edge);
            DrawLine(reference, p2, p3, edge);
            DrawLine(reference, p3, p1, edge);
            FillOutlinedTriangle(fast, p1, p2, p3, fill, edge);

            ASSERT_EQ(BytesOf(fast), BytesOf(reference))
                << "scene " << scene << " (" << width << " x " << height << "), triangle (" << p1.x
                << "," << p1.y << ") (" << p2.x << "," << p2.y << ") (" << p3.x << "," << p3.y
                << ")";
            painted += Contains(reference, p1) && Contains(reference, p2) &&
                               Contains(reference, p3) && p1.y != p3.y
                           ? 1
                           : 0;
        }
    }
    // The comparison only means something if many triangles were painted.
    EXPECT_GT(painted, 3000) << painted;
}

TEST(FillOutlinedTriangle, PaintsWhatTheFillAndThreeLinesPaintAroundTheTracedRowsLimit) {
    // Boxes of 256 rows are traced on the stack, taller ones are painted the
    // marker way. A box of 257 rows traced would put its last row into the
    // slot that takes the unwanted stores, where the shallow edge into that
    // row stores at every step that stays in its row.
    const struct {
        TPixel p1;
        TPixel p2;
        TPixel p3;
    } cases[] = {
        {{0, 0}, {400, 255}, {0, 255}}, // 256 rows
        {{0, 0}, {400, 256}, {0, 256}}, // 257 rows
        {{0, 0}, {400, 257}, {0, 257}}, // 258 rows
    };
    for (const auto& c : cases) {
        TPicture reference = BlankPicture(401, 258);
        TPicture fast = BlankPicture(401, 258);
        FillTriangle(reference, c.p1, c.p2, c.p3, FillColor);
        DrawLine(reference, c.p1, c.p2, EdgeColor);
        DrawLine(reference, c.p2, c.p3, EdgeColor);
        DrawLine(reference, c.p3, c.p1, EdgeColor);
        FillOutlinedTriangle(fast, c.p1, c.p2, c.p3, FillColor, EdgeColor);
        EXPECT_EQ(BytesOf(fast), BytesOf(reference))
            << "(" << c.p1.x << "," << c.p1.y << ") (" << c.p2.x << "," << c.p2.y << ") (" << c.p3.x
            << "," << c.p3.y << ")";
    }
}

TEST(FillOutlinedTriangle, ReachesAMarkerAlreadyBesideTheOutline) {
    // The triangle (2,2), (10,2), (2,10) has its edges at columns 2 and 4 of
    // row 8; a marker at (10, 8) widens that row's fill to it, one beyond the
    // box at (12, 8) stays, and so does a pixel with only two marker bytes.
    TPicture picture = BlankPicture(30, 18);
    SetColorAt(picture, 10, 8, MarkerColor);
    SetColorAt(picture, 12, 8, MarkerColor);
    SetColorAt(picture, 9, 9, TColor{254, 254, 0});
    FillOutlinedTriangle(picture, {2, 2}, {10, 2}, {2, 10}, FillColor, EdgeColor);

    const TColor row8[] = {EdgeColor, FillColor, EdgeColor, FillColor, FillColor,
                           FillColor, FillColor, FillColor, FillColor, BackgroundColor};
    for (int x = 2; x <= 11; ++x) {
        EXPECT_EQ(test::ColorAt(picture, x, 8), row8[x - 2]) << "column " << x;
    }
    EXPECT_EQ(test::ColorAt(picture, 12, 8), MarkerColor);
    EXPECT_EQ(test::ColorAt(picture, 9, 9), (TColor{254, 254, 0}));
}

void PaintReference(TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                    TVector3 p3, TColor fill, TColor edge) {
    DrawTriangle3D(picture, view, p1, p2, p3, fill);
    DrawTriangleEdges3D(picture, view, p1, p2, p3, edge);
}

// A point whose projection faults, of a random kind: the eye itself (a
// division by zero), a point just in front of the eye plane (a pixel beyond
// 32-bit range), or a coordinate that is NaN or infinite.
TVector3 FaultingPoint(TRandom& random, const TViewState& view) {
    const TVector3 e = view.Eye;
    const TVector3 n = view.Normal;
    switch (random.Int(0, 3)) {
    case 0:
        return e;
    case 1: {
        const double off = random.Real(-1.0, 1.0);
        return {e.x - 1e-9 * n.x + off * view.Basis.x.u, e.y - 1e-9 * n.y + off * view.Basis.y.u,
                e.z - 1e-9 * n.z + off * view.Basis.z.u};
    }
    case 2:
        return {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
    default:
        return {0.0, random.Chance(0.5) ? std::numeric_limits<double>::infinity() : 0.3, 0.0};
    }
}

TEST(DrawSurfaceTriangle3D, PaintsAndFaultsAsFillThenEdgesForRandomViewsAndTriangles) {
    TRandom random(7031);
    int painted = 0;
    int faults = 0;
    for (int scene = 0; scene < 300; ++scene) {
        auto pictures = TwoPictures(random);
        TPicture& reference = pictures.first;
        TPicture& fast = pictures.second;
        TViewState view;
        // Windows of many sizes, some mirrored; any viewpoint the panel takes.
        const double cu = random.Real(-1.0, 1.0);
        const double cv = random.Real(-1.0, 1.0);
        const double hu = random.Real(0.05, 3.0) * (random.Chance(0.2) ? -1.0 : 1.0);
        const double hv = random.Real(0.05, 3.0) * (random.Chance(0.2) ? -1.0 : 1.0);
        SetWindow(view, reference.Width(), reference.Height(), cu - hu, cu + hu, cv - hv, cv + hv);
        if (FaultOf([&] {
                SetPerspective(view, random.Real(0.5, 360.0), random.Real(0.5, 180.0),
                               random.Real(1.5, 25.0));
            })) {
            continue;
        }

        for (int k = 0; k < 40; ++k) {
            // Triangles from a thousandth of a pixel to far beyond the window.
            const double scales[] = {1e-6, 1e-3, 0.02, 0.1, 0.5, 4.0};
            const double size = scales[random.Int(0, 5)];
            const TVector3 centre{random.Real(-1.5, 1.5), random.Real(-1.5, 1.5),
                                  random.Real(-1.5, 1.5)};
            const auto corner = [&] {
                if (random.Chance(0.03)) {
                    return FaultingPoint(random, view);
                }
                return TVector3{centre.x + size * random.Real(-1.0, 1.0),
                                centre.y + size * random.Real(-1.0, 1.0),
                                centre.z + size * random.Real(-1.0, 1.0)};
            };
            const TVector3 p1 = corner();
            const TVector3 p2 = corner();
            const TVector3 p3 = random.Chance(0.05) ? p1 : corner();
            const TColor fill = random.Chance(0.7) ? FillColor : random.Color();
            const TColor edge = random.Chance(0.7) ? EdgeColor : random.Color();

            const std::optional<TFaultKind> expected =
                FaultOf([&] { PaintReference(reference, view, p1, p2, p3, fill, edge); });
            const std::optional<TFaultKind> actual =
                FaultOf([&] { DrawSurfaceTriangle3D(fast, view, p1, p2, p3, fill, edge); });

            ASSERT_EQ(actual, expected) << "scene " << scene << ", triangle " << k;
            ASSERT_EQ(BytesOf(fast), BytesOf(reference)) << "scene " << scene << ", triangle " << k;
            faults += expected ? 1 : 0;
            painted += !expected && Contains(reference, PixelOf(view, p1)) &&
                               Contains(reference, PixelOf(view, p2)) &&
                               Contains(reference, PixelOf(view, p3))
                           ? 1
                           : 0;
        }
    }
    EXPECT_GT(painted, 2000) << painted;
    EXPECT_GT(faults, 300) << faults;
}

struct TFaultCase {
    const char* name;
    int faultingCorner; // 1, 2 or 3
    TVector3 (*point)(const TViewState& view);
    TFaultKind kind;
};

void PrintTo(const TFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class SurfaceTriangleFault : public testing::TestWithParam<TFaultCase> {};

// After a triangle that paints, a triangle with one faulting corner: both
// ways raise the same fault and leave the first triangle alone, whichever
// corner it is.
TEST_P(SurfaceTriangleFault, RaisesTheSameFaultAndLeavesThePictureAsItWas) {
    const TFaultCase& c = GetParam();
    TViewState view;
    SetWindow(view, 120, 80, -1.5, 1.5, -1.0, 1.0);
    SetPerspective(view, 60.0, 25.0, 15.0);
    TPicture reference = BlankPicture(120, 80);
    TPicture fast = BlankPicture(120, 80);
    const TVector3 a{0.3, -0.2, 0.1};
    const TVector3 b{-0.4, 0.5, -0.3};
    const TVector3 d{0.2, 0.6, 0.7};
    PaintReference(reference, view, a, b, d, FillColor, EdgeColor);
    DrawSurfaceTriangle3D(fast, view, a, b, d, FillColor, EdgeColor);
    const std::vector<std::uint8_t> before = BytesOf(reference);

    TVector3 corners[3] = {d, a, b};
    corners[c.faultingCorner - 1] = c.point(view);
    const TVector3 p1 = corners[0], p2 = corners[1], p3 = corners[2];
    EXPECT_EQ(FaultOf([&] { PaintReference(reference, view, p1, p2, p3, FillColor, EdgeColor); }),
              c.kind);
    EXPECT_EQ(FaultOf([&] { DrawSurfaceTriangle3D(fast, view, p1, p2, p3, FillColor, EdgeColor); }),
              c.kind);
    EXPECT_EQ(BytesOf(reference), before);
    EXPECT_EQ(BytesOf(fast), before);
}

TVector3 TheEye(const TViewState& view) {
    return view.Eye;
}
TVector3 JustBeforeTheEyePlane(const TViewState& view) {
    const TVector3 e = view.Eye;
    const TVector3 n = view.Normal;
    return {e.x - 1e-9 * n.x + 0.5 * view.Basis.x.u, e.y - 1e-9 * n.y + 0.5 * view.Basis.y.u,
            e.z - 1e-9 * n.z + 0.5 * view.Basis.z.u};
}
TVector3 NotANumber(const TViewState& /*view*/) {
    return {0.1, std::numeric_limits<double>::quiet_NaN(), 0.1};
}
TVector3 Infinite(const TViewState& /*view*/) {
    return {0.1, 0.1, std::numeric_limits<double>::infinity()};
}

INSTANTIATE_TEST_SUITE_P(
    Corners, SurfaceTriangleFault,
    testing::Values(TFaultCase{"EyeFirst", 1, TheEye, TFaultKind::DivisionByZero},
                    TFaultCase{"EyeLast", 3, TheEye, TFaultKind::DivisionByZero},
                    TFaultCase{"BeyondIntRange", 2, JustBeforeTheEyePlane,
                               TFaultKind::InvalidOperation},
                    TFaultCase{"NaN", 3, NotANumber, TFaultKind::InvalidOperation},
                    TFaultCase{"Infinite", 1, Infinite, TFaultKind::InvalidOperation}),
    [](const testing::TestParamInfo<TFaultCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace zeroset
