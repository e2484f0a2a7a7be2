// The viewing transformation: window, eye, picture plane and projection.
#include "render/ViewTransform.h"

#include "common/ArithmeticFault.h"
#include "render/Picture.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>

namespace zeroset {
namespace {

constexpr double Pi = std::numbers::pi;

// Divides by 180, where in_order::Radians multiplies by a rounded reciprocal. The last bits can
// differ, so values built on this one are compared with a tolerance only.
double Radians(double degrees) {
    return degrees * Pi / 180.0;
}

// The basis the construction must come to, from the textbook formulas.
TBasis ClosedFormBasis(double alfa, double beta) {
    const double a = Radians(alfa);
    const double b = Radians(beta);
    // Each row belongs to one space axis, and the columns are the directions of the picture plane:
    // u = (-sin a, cos a, 0) stays level, and v points upwards while cos b is positive. Both have
    // length 1 and are at right angles to ClosedFormNormal.
    return {{-std::sin(a), -std::cos(a) * std::sin(b)},
            {std::cos(a), -std::sin(a) * std::sin(b)},
            {0.0, std::cos(b)}};
}

// The unit vector from the origin towards the eye; multiplied by the distance it gives the eye
// itself.
TVector3 ClosedFormNormal(double alfa, double beta) {
    const double a = Radians(alfa);
    const double b = Radians(beta);
    return {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
}

void ExpectNear(TVector3 actual, TVector3 expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectNear(const TBasis& actual, const TBasis& expected, double tolerance) {
    EXPECT_NEAR(actual.x.u, expected.x.u, tolerance) << "x.u";
    EXPECT_NEAR(actual.x.v, expected.x.v, tolerance) << "x.v";
    EXPECT_NEAR(actual.y.u, expected.y.u, tolerance) << "y.u";
    EXPECT_NEAR(actual.y.v, expected.y.v, tolerance) << "y.v";
    EXPECT_NEAR(actual.z.u, expected.z.u, tolerance) << "z.u";
    EXPECT_NEAR(actual.z.v, expected.z.v, tolerance) << "z.v";
}

// The window is 3 units wide and high, which on 500 pixels makes 500 / 3, about 166.67 pixels per
// unit, with the origin at pixel (250, 250).
TViewState DefaultView() {
    TViewState view;
    SetWindow(view, PictureWidth, PictureHeight, -1.5, 1.5, -1.5, 1.5);
    SetPerspective(view, 60.0, 25.0, 15.0);
    return view;
}

// Takes a point the whole way: through the eye onto the picture plane, into u and v, then to a
// rounded pixel. In the default view (0, 0, 1) gives v = cos 25 * 15 / (15 - sin 25), about
// 0.9326, so the row is 250 - 155.43 = 94.57, rounded to 95.
TPixel PixelOfPoint(const TViewState& view, TVector3 p) {
    const TPlaneVector uv = PlaneCoords(view, CentralProject(view, p));
    return {ColumnOf(view, uv.u), RowOf(view, uv.v)};
}

TEST(ViewTransform, ANewViewStateIsAllZero) {
    const TViewState view;
    EXPECT_EQ(view.Eye, TVector3{});
    EXPECT_EQ(view.Normal, TVector3{});
    EXPECT_EQ(view.Basis, TBasis{});
    EXPECT_EQ(view.ScaleX, 0.0);
    EXPECT_EQ(view.ScaleY, 0.0);
    EXPECT_EQ(view.OriginX, 0.0);
    EXPECT_EQ(view.OriginY, 0.0);
}

TEST(ViewTransform, DefaultViewMatchesTheClosedForm) {
    const TViewState view = DefaultView();
    EXPECT_EQ(view.ScaleX, 500.0 / 3.0);
    EXPECT_EQ(view.ScaleY, 500.0 / 3.0);
    EXPECT_EQ(view.OriginX, 250.0);
    EXPECT_EQ(view.OriginY, 250.0);

    const TVector3 normal = ClosedFormNormal(60.0, 25.0);
    ExpectNear(view.Normal, normal, 1e-15);
    // The distance of 15 magnifies the rounding errors of the normal, hence the wider tolerance.
    ExpectNear(view.Eye, {15 * normal.x, 15 * normal.y, 15 * normal.z}, 1e-14);
    ExpectNear(view.Basis, ClosedFormBasis(60.0, 25.0), 1e-15);
}

TEST(ViewTransform, DefaultViewPutsTheAxesOnTheirPixels) {
    const TViewState view = DefaultView();
    EXPECT_EQ(PixelOfPoint(view, {0, 0, 0}), (TPixel{250, 250}));
    EXPECT_EQ(PixelOfPoint(view, {0, 0, 1}), (TPixel{250, 95}));
    EXPECT_EQ(PixelOfPoint(view, {1, 0, 0}), (TPixel{101, 286}));
    EXPECT_EQ(PixelOfPoint(view, {0, 1, 0}), (TPixel{338, 314}));
}

// Horizontal and vertical angle in degrees.
class PerspectiveAngles : public testing::TestWithParam<std::tuple<double, double>> {};

TEST_P(PerspectiveAngles, BasisAndNormalMatchTheClosedForm) {
    const auto [alfa, beta] = GetParam();
    TViewState view;
    // No window is set here: the eye, normal and basis depend on the two angles and the distance
    // alone.
    SetPerspective(view, alfa, beta, 4.0);

    const TVector3 normal = ClosedFormNormal(alfa, beta);
    ExpectNear(view.Normal, normal, 1e-15);
    ExpectNear(view.Eye, {4 * normal.x, 4 * normal.y, 4 * normal.z}, 1e-14);

    // At the quarter turns one cosine of the construction rounds to just
    // inside -1 and the square root of 1 - C^2 magnifies that to about 1e-8.
    const bool quarterTurn = std::fmod(alfa, 90.0) == 0.0;
    // The remainder from fmod is exact, so only 90, 180, 270 and 360 get the wide bound; 120
    // leaves 30 and keeps the tight one.
    ExpectNear(view.Basis, ClosedFormBasis(alfa, beta), quarterTurn ? 1e-7 : 1e-14);
}

INSTANTIATE_TEST_SUITE_P(
    AcrossTheQuadrants, PerspectiveAngles,
    testing::Combine(testing::Values(30.0, 90.0, 120.0, 180.0, 200.0, 270.0, 300.0, 360.0),
                     testing::Values(10.0, 25.0, 90.0, 150.0)),
    [](const testing::TestParamInfo<std::tuple<double, double>>& param) {
        // Test names may hold only letters, digits and underscores, so the angles are cut to whole
        // numbers, as in A30_B10. Two angles with the same whole part would give the same name
        // twice, which GoogleTest rejects.
        return "A" + std::to_string(static_cast<int>(std::get<0>(param.param))) + "_B" +
               std::to_string(static_cast<int>(std::get<1>(param.param)));
    });

TEST(ViewTransform, QuarterTurnsGiveABasisForEveryVerticalAngle) {
    // For about a fifth of these, 1 - C^2 rounds below zero; taken as 0 it
    // gives the closed form instead of an invalid square root.
    for (const double alfa : {90.0, 180.0, 270.0, 360.0}) {
        // Starts at 1 because a vertical angle of 0 raises a division fault, as ArithmeticFaults
        // checks.
        for (int beta = 1; beta <= 180; ++beta) {
            TViewState view;
            ASSERT_NO_THROW(SetPerspective(view, alfa, beta, 15.0)) << alfa << ", " << beta;
            ExpectNear(view.Basis, ClosedFormBasis(alfa, beta), 1e-7);
        }
    }
}

// The view written out step by step in the order the view must take its
// roundings, plain arithmetic throughout. The tolerant checks above let a
// step taken in another order through; a pixel whose position lies near a
// half does not, so these are held to the bit.
namespace in_order {

double Radians(double degrees) {
    // pi first, then the rounded reciprocal of 180: not the same as / 180.
    return degrees * Pi * (1.0 / 180.0);
}

// Adds from left to right, (x + y) + z. Another grouping, or a multiply and add fused into one
// rounding, can change the last bit.
double Dot(TVector3 a, TVector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Gives the first argument minus the second, the opposite order to VecDiff.
TVector3 Minus(TVector3 b, TVector3 a) {
    return {b.x - a.x, b.y - a.y, b.z - a.z};
}

// Divides by one length and then by the other. Dividing once by their product would round
// differently.
double Cosine(TVector3 a, TVector3 b) {
    return Dot(a, b) / std::sqrt(Dot(a, a)) / std::sqrt(Dot(b, b));
}

// The result is never negative, so the direction along u has to come from the signs Perspective
// puts in front. A cosine that rounds to just beyond 1 would make the rest negative, and it is
// then taken as 0.
double Sine(double c) {
    const double rest = 1.0 - c * c;
    return std::sqrt(rest < 0.0 ? 0.0 : rest);
}

// Builds the basis for an angle reduced by at most two quarter turns, from the points where a
// plane cuts the axes, and then turns the result back to the full angle.
TViewState Perspective(double alfa, double beta, double d) {
    const double a = Radians(alfa);
    const double b = Radians(beta);
    TViewState view;
    // The eye uses the full angle, and d is multiplied in first. Scaling the finished normal by d
    // would round in another order.
    view.Eye = {d * std::cos(a) * std::cos(b), d * std::sin(a) * std::cos(b), d * std::sin(b)};

    double reduced = alfa;
    int turns = 0;
    // Exactly 90 is not reduced. 60 takes no turn, 135 takes one and leaves 45, 200 takes two and
    // leaves 20, while 300 stops after two with 120 still left.
    for (int k = 0; k < 2 && reduced > 90.0; ++k, ++turns) {
        reduced = reduced - 90.0;
    }
    const double r = Radians(reduced);
    const TVector3 v{std::cos(r) * std::cos(b), std::sin(r) * std::cos(b), std::sin(b)};
    // The plane through v at right angles to v holds the points p with v . p = 1, so it cuts the
    // axes at 1 / v.x, 1 / v.y and 1 / v.z. A component of exactly 0 has no such point;
    // SetPerspective raises its division fault for those angles.
    const TVector3 ex{1.0 / v.x, 0.0, 0.0};
    const TVector3 ey{0.0, 1.0 / v.y, 0.0};
    const TVector3 ez{0.0, 0.0, 1.0 / v.z};
    // c1 and c2 are cosines of angles at v, between the directions to the x or y cut and to the z
    // cut. c3 and c4 are taken at the cuts themselves and come to sqrt(1 - v.x^2) and sqrt(1 -
    // v.y^2), the lengths of the unit axes as seen in the plane.
    const double c1 = Cosine(Minus(ex, v), Minus(ez, v));
    const double c2 = Cosine(Minus(ey, v), Minus(ez, v));
    const double c3 = Cosine(Minus({}, ex), Minus(v, ex));
    const double c4 = Cosine(Minus({}, ey), Minus(v, ey));
    // Splits each seen axis into u and v by its length and its angle to the upward direction. For
    // 60 and 25 degrees c3 is about 0.891, which gives x.u = -0.866 and x.v = -0.211. The z axis
    // has no u part, as it is seen straight up or down.
    TBasis basis{{-c3 * Sine(c1), c3 * c1}, {c4 * Sine(c2), c4 * c2}, {0.0, std::cos(b)}};
    view.Normal = v;
    if (alfa > 90.0) {
        view.Normal = {std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b)};
        // From 270 on the reduced angle is alfa - 180, and sine and cosine have both changed sign.
        // At 300 it is 120, where v.x is negative: that already reverses c1 and so x.v, leaving
        // only x.u and y.v to be negated.
        if (alfa >= 270.0) {
            basis.x.u = -basis.x.u;
            basis.y.v = -basis.y.v;
        } else {
            for (int k = 0; k < turns; ++k) {
                // One quarter turn makes the new x row the negated y row and the new y row the old
                // x row. The right side is built in full before it is assigned, so both rows read
                // the old values; two turns negate x and y.
                basis = {{-basis.y.u, -basis.y.v}, basis.x, basis.z};
            }
        }
    }
    view.Basis = basis;
    return view;
}

// Meets the line from the eye s through p with the plane through the origin at right angles to n.
// With the eye at 15 n and p at 5 n, num = -15 and den = -10, so t = 1.5 and the result is the
// origin.
TVector3 Project(const TViewState& view, TVector3 p) {
    const TVector3 s = view.Eye;
    const TVector3 n = view.Normal;
    const double num = -n.x * s.x - n.y * s.y - n.z * s.z;
    const double den = (p.x - s.x) * n.x + (p.y - s.y) * n.y + (p.z - s.z) * n.z;
    const double t = num / den;
    return {(p.x - s.x) * t + s.x, (p.y - s.y) * t + s.y, (p.z - s.z) * t + s.z};
}

} // namespace in_order

// Compares the 64-bit patterns, so 0.0 and -0.0 count as different, which == would not notice.
void ExpectSameBits(double actual, double expected, const std::string& what) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(actual), std::bit_cast<std::uint64_t>(expected))
        << what << ": " << actual << " against " << expected;
}

void ExpectSameBits(TVector3 actual, TVector3 expected, const std::string& what) {
    ExpectSameBits(actual.x, expected.x, what + ".x");
    ExpectSameBits(actual.y, expected.y, what + ".y");
    ExpectSameBits(actual.z, expected.z, what + ".z");
}

TEST(ViewTransform, EyeBasisAndProjectionHaveTheBitsOfTheirStepsInOrder) {
    // The angles cover each path of in_order::Perspective: 60, 3 and 25 take no turn, 135 one, 200
    // two, and 300 the change of signs.
    const struct {
        double alfa;
        double beta;
        double d;
    } views[] = {{60, 25, 15},   {3, 25, 15},  {25, 80, 4},
                 {135, 25, 7.5}, {200, 37, 9}, {300, 25, 15}};
    const TVector3 points[] = {{0.3, -0.7, 0.9}, {-1, -1, -1}, {1, 0, 0}, {0.1, 0.5, -0.2}};
    for (const auto& v : views) {
        const std::string name =
            "A = " + std::to_string(v.alfa) + ", B = " + std::to_string(v.beta);
        TViewState view;
        SetPerspective(view, v.alfa, v.beta, v.d);
        const TViewState expected = in_order::Perspective(v.alfa, v.beta, v.d);
        ExpectSameBits(view.Eye, expected.Eye, name + " Eye");
        ExpectSameBits(view.Normal, expected.Normal, name + " Normal");
        // The basis is stored by axis, so its u and v columns are gathered into vectors here to be
        // compared.
        ExpectSameBits({view.Basis.x.u, view.Basis.y.u, view.Basis.z.u},
                       {expected.Basis.x.u, expected.Basis.y.u, expected.Basis.z.u}, name + " u");
        ExpectSameBits({view.Basis.x.v, view.Basis.y.v, view.Basis.z.v},
                       {expected.Basis.x.v, expected.Basis.y.v, expected.Basis.z.v}, name + " v");
        for (const TVector3 p : points) {
            // Both sides start from the same tested view, so a difference here comes from the
            // projection and not from the eye or normal.
            ExpectSameBits(CentralProject(view, p), in_order::Project(view, p), name + " Q");
        }
    }
}

TEST(ViewTransform, WindowMapsItsEndsOnTheEdgesAndMirrors) {
    TViewState view;
    // Makes 100 columns and 50 rows per unit: column = 200 + 100 u and row = 150 - 50 v. The far
    // ends map to 400 and 200, one past the last pixel, as nothing is clipped here.
    SetWindow(view, 400, 200, -2.0, 2.0, -1.0, 3.0);
    EXPECT_EQ(ColumnOf(view, -2.0), 0);
    EXPECT_EQ(ColumnOf(view, 2.0), 400);
    EXPECT_EQ(RowOf(view, 3.0), 0);
    EXPECT_EQ(RowOf(view, -1.0), 200);
    EXPECT_EQ(RowOf(view, 0.0), 150);

    // Reversed ends give negative scales: the picture comes out mirrored.
    SetWindow(view, 400, 200, 2.0, -2.0, 3.0, -1.0);
    EXPECT_LT(view.ScaleX, 0.0);
    EXPECT_LT(view.ScaleY, 0.0);
    EXPECT_EQ(ColumnOf(view, 2.0), 0);
    EXPECT_EQ(ColumnOf(view, -2.0), 400);
    // With the scale at -100 the column is 200 - 100 u, so u = -1 gives 300.
    EXPECT_EQ(ColumnOf(view, -1.0), 300);
    EXPECT_EQ(RowOf(view, -1.0), 0);
    EXPECT_EQ(RowOf(view, 3.0), 200);
}

TEST(ViewTransform, ColumnsAndRowsRoundHalvesToEven) {
    TViewState view;
    // A scale of 1 makes the column equal to u. The halves are exact in binary, also after 500 -
    // 2.5 = 497.5, so rows meet true ties as well.
    SetWindow(view, 500, 500, 0.0, 500.0, 0.0, 500.0);
    const struct {
        double at;
        std::int32_t column;
    } cases[] = {{2.5, 2}, {3.5, 4},   {-0.5, 0},   {0.5, 0},
                 {1.5, 2}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(ColumnOf(view, c.at), c.column) << "u = " << c.at;
        // Rows count down from v = 500.
        EXPECT_EQ(RowOf(view, 500.0 - c.at), c.column) << "v = 500 - " << c.at;
    }
}

TEST(ViewTransform, CentralProjectLandsInThePictureOnTheRayFromTheEye) {
    const TViewState view = DefaultView();
    const TVector3 n = view.Normal;
    const TVector3 points[] = {{0.3, -0.7, 0.9}, {-1, -1, -1}, {1, 1, 1}, {4, -2, 0.5}};
    for (const TVector3 p : points) {
        const TVector3 q = CentralProject(view, p);
        EXPECT_NEAR(VecDot(q, n), 0.0, 1e-14);
        // q - eye is parallel to p - eye.
        const TVector3 toQ = VecDiff(view.Eye, q);
        const TVector3 toP = VecDiff(view.Eye, p);
        // The cosine is 1 because these points lie on the same side of the eye as the picture
        // plane.
        EXPECT_NEAR(VecDot(toQ, toP) / VecLength(toQ) / VecLength(toP), 1.0, 1e-14);
    }
}

TEST(ViewTransform, APointBehindTheEyeIsProjectedThroughIt) {
    // P = 2 Eye + w, with w in the picture plane: t = -1 and Q = -w.
    const TViewState view = DefaultView();
    // w is -0.4 times the u column and so at right angles to the normal. The projection turns it
    // round, which is why u comes out as +0.4 below.
    const TVector3 w{-view.Basis.x.u * 0.4, -view.Basis.y.u * 0.4, -view.Basis.z.u * 0.4};
    const TVector3 p{2 * view.Eye.x + w.x, 2 * view.Eye.y + w.y, 2 * view.Eye.z + w.z};
    ExpectNear(CentralProject(view, p), {-w.x, -w.y, -w.z}, 1e-13);
    const TPlaneVector uv = PlaneCoords(view, CentralProject(view, p));
    EXPECT_NEAR(uv.u, 0.4, 1e-13);
    EXPECT_NEAR(uv.v, 0.0, 1e-13);
}

TEST(ViewTransform, PlaneCoordsOfTheBasisColumnsAreTheUnitVectors) {
    const TViewState view = DefaultView();
    const TBasis& b = view.Basis;
    const TPlaneVector right = PlaneCoords(view, {b.x.u, b.y.u, b.z.u});
    const TPlaneVector up = PlaneCoords(view, {b.x.v, b.y.v, b.z.v});
    EXPECT_NEAR(right.u, 1.0, 1e-15);
    EXPECT_NEAR(right.v, 0.0, 1e-15);
    EXPECT_NEAR(up.u, 0.0, 1e-15);
    EXPECT_NEAR(up.v, 1.0, 1e-15);
}

TEST(ViewTransform, VectorHelpers) {
    // VecDiff(a, b) is b - a.
    EXPECT_EQ(VecDiff({1, 2, 3}, {5, 7, 11}), (TVector3{4, 5, 8}));
    EXPECT_EQ(VecDot({1, 2, 3}, {4, -5, 6}), 12.0);
    EXPECT_EQ(VecLength({3, 4, 12}), 13.0);
}

// Runs f and returns the kind of the arithmetic fault it raised.
template <class F>
std::string FaultOf(F f) {
    try {
        f();
    } catch (const TArithmeticFault& fault) {
        // The message text is what tells the kinds apart, so the expected strings must match it
        // exactly. Exceptions of other types are not caught here and fail the test.
        return fault.what();
    }
    return "no fault";
}

TEST(ViewTransform, ArithmeticFaults) {
    const std::string Division = "Floating point division by zero";
    const std::string Overflow = "Floating point overflow";
    const std::string Invalid = "Invalid floating point operation";
    // Still below the largest double, about 1.797e308, but adding it to itself overflows.
    constexpr double Huge = 1.7e308;
    const TViewState view = DefaultView();
    TViewState scratch;

    EXPECT_EQ(FaultOf([&] { SetWindow(scratch, 500, 500, 1.0, 1.0, -1.5, 1.5); }), Division);
    EXPECT_EQ(FaultOf([&] { SetWindow(scratch, 500, 500, -1.5, 1.5, 2.0, 2.0); }), Division);
    EXPECT_EQ(FaultOf([&] { SetWindow(scratch, 500, 500, -Huge, Huge, -1.5, 1.5); }), Overflow);

    // A horizontal angle of 0 makes v.y exactly 0, and a vertical angle of 0 does the same to v.z,
    // so the cut on that axis divides by zero.
    EXPECT_EQ(FaultOf([&] { SetPerspective(scratch, 0.0, 25.0, 15.0); }), Division);
    EXPECT_EQ(FaultOf([&] { SetPerspective(scratch, 60.0, 0.0, 15.0); }), Division);
    EXPECT_EQ(FaultOf([&] { SetPerspective(scratch, 60.0, 25.0, 15.0); }), "no fault");

    // The eye itself lies in the plane through the eye: den = 0.
    EXPECT_EQ(FaultOf([&] { CentralProject(view, view.Eye); }), Division);
    EXPECT_EQ(FaultOf([&] { CentralProject(view, {Huge, Huge, Huge}); }), Overflow);
    // The signs decide: u is about (-0.866 + 0.5) * Huge here and fits, while the negated x below
    // gives 1.366 * Huge, about 2.3e308.
    EXPECT_EQ(FaultOf([&] { PlaneCoords(view, {Huge, Huge, Huge}); }), "no fault");
    EXPECT_EQ(FaultOf([&] { PlaneCoords(view, {-Huge, Huge, Huge}); }), Overflow);

    // 1.3e7 * 500 / 3 is about 2.17e9, a valid double but beyond a 32-bit integer, so the
    // conversion fails. With Huge the multiplication overflows before any conversion.
    EXPECT_EQ(FaultOf([&] { ColumnOf(view, 1.3e7); }), Invalid);
    EXPECT_EQ(FaultOf([&] { ColumnOf(view, -1.3e7); }), Invalid);
    EXPECT_EQ(FaultOf([&] { RowOf(view, 1.3e7); }), Invalid);
    EXPECT_EQ(FaultOf([&] { ColumnOf(view, std::nan("")); }), Invalid);
    EXPECT_EQ(FaultOf([&] { ColumnOf(view, Huge); }), Overflow);
    EXPECT_EQ(FaultOf([&] { RowOf(view, -Huge); }), Overflow);
    // The last columns a 32-bit integer holds are still pixels, if far ones.
    TViewState unit;
    SetWindow(unit, 1, 1, 0.0, 1.0, 0.0, 1.0);
    EXPECT_EQ(ColumnOf(unit, 2147483647.4), 2147483647);
    EXPECT_EQ(ColumnOf(unit, -2147483648.5), -2147483648);
    // This tie goes to the even 2147483648, one more than fits, while -2147483648.5 above goes to
    // the even -2147483648, which still fits.
    EXPECT_EQ(FaultOf([&] { ColumnOf(unit, 2147483647.5); }), Invalid);
}

TEST(ViewTransform, AFaultInSetWindowOrSetPerspectiveLeavesTheViewAsItWas) {
    TViewState view = DefaultView();
    const TViewState before = view;
    EXPECT_THROW(SetWindow(view, 500, 500, 1.0, 1.0, -1.5, 1.5), TArithmeticFault);
    // With a vertical angle of 0 the eye can be worked out before the division fails, so results
    // may be stored only once every step has succeeded.
    EXPECT_THROW(SetPerspective(view, 60.0, 0.0, 15.0), TArithmeticFault);
    EXPECT_EQ(view.Eye, before.Eye);
    EXPECT_EQ(view.Normal, before.Normal);
    EXPECT_EQ(view.Basis, before.Basis);
    EXPECT_EQ(view.ScaleX, before.ScaleX);
    EXPECT_EQ(view.OriginY, before.OriginY);
}

TEST(ViewTransform, AngleCheck) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    // NaN must be refused although every ordered comparison with it is false. When both angles are
    // out of range, as in 400 and 200, the horizontal one is reported.
    const struct {
        double alfa;
        double beta;
        TViewAngleError error;
    } cases[] = {
        {60, 25, TViewAngleError::None},
        {360, 180, TViewAngleError::None},
        {1e-300, 1e-300, TViewAngleError::None},
        // Exactly 0 goes on to the division fault of SetPerspective.
        {0, 25, TViewAngleError::None},
        {60, 0, TViewAngleError::None},
        {-0.001, 25, TViewAngleError::Horizontal},
        {360.001, 25, TViewAngleError::Horizontal},
        {NaN, 25, TViewAngleError::Horizontal},
        {400, 200, TViewAngleError::Horizontal},
        {60, -10, TViewAngleError::Vertical},
        {60, 180.5, TViewAngleError::Vertical},
        {60, NaN, TViewAngleError::Vertical},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckViewAngles(c.alfa, c.beta), c.error) << c.alfa << ", " << c.beta;
    }
    EXPECT_EQ(ViewAngleErrorText(TViewAngleError::None), "");
    EXPECT_EQ(ViewAngleErrorText(TViewAngleError::Horizontal),
              "Horizont. angle must be greater than 0 and at most 360.");
    EXPECT_EQ(ViewAngleErrorText(TViewAngleError::Vertical),
              "Vertical angle must be greater than 0 and at most 180.");
}

} // namespace
} // namespace zeroset
