#include "render/ViewTransform.h"

#include "common/ArithmeticFault.h"

#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zeroset {

namespace {

// Degrees to radians as degrees x pi x (1/180): pi first, then the rounded
// reciprocal of 180. Dividing by 180 instead differs in the last bit for some
// angles; one fixed order keeps every picture reproducible to the bit.
constexpr double OneOver180 = 1.0 / 180.0;

// The arithmetic comes in two forms (common/ArithmeticFault.h): TCheckedOps
// raises the first fault where it happens and serves the operations that run
// once per job; TPlainOps serves the per-point path, which is replayed with
// TCheckedOps whenever its result comes out non-finite.

// The projection of p; divisor receives den.
template <class TOps>
TVector3 ProjectWith(const TViewState& view, TVector3 p, double& divisor) {
    const TVector3& s = view.Eye;
    const TVector3& n = view.Normal;
    // num = -n.x S.x - n.y S.y - n.z S.z, left to right (-D up to rounding).
    const double num =
        TOps::Sub(TOps::Sub(TOps::Mul(-n.x, s.x), TOps::Mul(n.y, s.y)), TOps::Mul(n.z, s.z));
    // den = (P - S) . n, left to right.
    const double dx = TOps::Sub(p.x, s.x);
    const double dy = TOps::Sub(p.y, s.y);
    const double dz = TOps::Sub(p.z, s.z);
    const double den =
        TOps::Add(TOps::Add(TOps::Mul(dx, n.x), TOps::Mul(dy, n.y)), TOps::Mul(dz, n.z));
    divisor = den;
    const double t = TOps::Div(num, den);
    // Q = (P - S) t + S: the product is rounded before the sum.
    return {TOps::Add(TOps::Mul(dx, t), s.x), TOps::Add(TOps::Mul(dy, t), s.y),
            TOps::Add(TOps::Mul(dz, t), s.z)};
}

template <class TOps>
TPlaneVector PlaneCoordsWith(const TViewState& view, TVector3 q) {
    const TBasis& basis = view.Basis;
    // Each coordinate summed x, y, z, left to right.
    return {TOps::Add(TOps::Add(TOps::Mul(basis.x.u, q.x), TOps::Mul(basis.y.u, q.y)),
                      TOps::Mul(basis.z.u, q.z)),
            TOps::Add(TOps::Add(TOps::Mul(basis.x.v, q.x), TOps::Mul(basis.y.v, q.y)),
                      TOps::Mul(basis.z.v, q.z))};
}

// The column of u (or row of v) before rounding.
template <class TOps>
double ColumnWith(const TViewState& view, double u) {
    // The product is rounded before the origin is added.
    return TOps::Add(TOps::Mul(view.ScaleX, u), view.OriginX);
}

template <class TOps>
double RowWith(const TViewState& view, double v) {
    // Rows grow downward while v grows upward.
    return TOps::Sub(view.OriginY, TOps::Mul(view.ScaleY, v));
}

// Round half to even (the default rounding mode) and convert to a 32-bit
// integer; out of range, or NaN, is an invalid operation.
std::int32_t ToPixelCoordinate(double value) {
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        RaiseFault(TFaultKind::InvalidOperation);
    }
    return static_cast<std::int32_t>(rounded);
}

double Radians(double degrees) {
    return TCheckedOps::Mul(TCheckedOps::Mul(degrees, std::numbers::pi), OneOver180);
}

// The cosine of the angle between a and b as VecDot(a, b) / |a| / |b|,
// dividing by |a| first.
double CosineBetween(TVector3 a, TVector3 b) {
    const double dot = VecDot(a, b);
    const double lengthA = VecLength(a);
    const double lengthB = VecLength(b);
    return TCheckedOps::Div(TCheckedOps::Div(dot, lengthA), lengthB);
}

// sqrt(1 - c^2), the sine belonging to the cosine c. Near a quarter turn c can
// round to just beyond 1 in magnitude; the difference is then taken as 0,
// which is what the exact value would give.
double SineOf(double c) {
    const double rest = TCheckedOps::Sub(1.0, TCheckedOps::Mul(c, c));
    return TCheckedOps::Sqrt(rest < 0.0 ? 0.0 : rest);
}

} // namespace

void SetWindow(TViewState& view, int width, int height, double x1, double x2, double y1,
               double y2) {
    using Ops = TCheckedOps;
    const double scaleX = Ops::Div(static_cast<double>(width), Ops::Sub(x2, x1));
    const double scaleY = Ops::Div(static_cast<double>(height), Ops::Sub(y2, y1));
    // The column where u = 0 and the row where v = 0.
    const double originX = Ops::Mul(-x1, scaleX);
    const double originY = Ops::Mul(y2, scaleY);
    view.ScaleX = scaleX;
    view.ScaleY = scaleY;
    view.OriginX = originX;
    view.OriginY = originY;
}

std::int32_t ColumnOf(const TViewState& view, double u) {
    double column = ColumnWith<TPlainOps>(view, u);
    if (!std::isfinite(column)) [[unlikely]] {
        column = ColumnWith<TCheckedOps>(view, u);
    }
    return ToPixelCoordinate(column);
}

std::int32_t RowOf(const TViewState& view, double v) {
    double row = RowWith<TPlainOps>(view, v);
    if (!std::isfinite(row)) [[unlikely]] {
        row = RowWith<TCheckedOps>(view, v);
    }
    return ToPixelCoordinate(row);
}

TPicturePoint PicturePointOf(const TViewState& view, TVector3 p) {
    const TPlaneVector uv = PlaneCoords(view, CentralProject(view, p));
    // The very sums ColumnOf and RowOf round.
    return {ColumnWith<TPlainOps>(view, uv.u), RowWith<TPlainOps>(view, uv.v)};
}

bool RoundsIntoPicture(TPicturePoint point, int width, int height) noexcept {
    const double column = std::nearbyint(point.Column);
    const double row = std::nearbyint(point.Row);
    return column >= 0.0 && column < static_cast<double>(width) && row >= 0.0 &&
           row < static_cast<double>(height);
}

void SetPerspective(TViewState& view, double alfa, double beta, double d) {
    using Ops = TCheckedOps;
    const double a = Radians(alfa);
    const double b = Radians(beta);
    const double cosA = Ops::Cos(a);
    const double sinA = Ops::Sin(a);
    const double cosB = Ops::Cos(b);
    const double sinB = Ops::Sin(b);

    // The eye, D cos A cos B and so on, multiplied left to right.
    const TVector3 eye{Ops::Mul(Ops::Mul(d, cosA), cosB), Ops::Mul(Ops::Mul(d, sinA), cosB),
                       Ops::Mul(d, sinB)};

    // The construction below needs the horizontal angle within a quarter
    // turn: take off up to two quarter turns and count them.
    double reduced = alfa;
    int quarterTurns = 0;
    if (reduced > 90.0) {
        reduced = Ops::Sub(reduced, 90.0);
        ++quarterTurns;
    }
    if (reduced > 90.0) {
        reduced = Ops::Sub(reduced, 90.0);
        ++quarterTurns;
    }
    const double r = Radians(reduced);
    const double cosR = Ops::Cos(r);
    const double sinR = Ops::Sin(r);
    const TVector3 direction{Ops::Mul(cosR, cosB), Ops::Mul(sinR, cosB), sinB};
    TVector3 normal = direction;

    // Where the plane tangent to the unit sphere at the viewing direction cuts
    // the axes. An angle of exactly 0 puts the direction in a coordinate plane
    // and one of these divides by zero.
    const TVector3 origin{};
    const TVector3 interceptX{Ops::Div(1.0, direction.x), 0.0, 0.0};
    const TVector3 interceptY{0.0, Ops::Div(1.0, direction.y), 0.0};
    const TVector3 interceptZ{0.0, 0.0, Ops::Div(1.0, direction.z)};

    // C1, C2: the angles at the direction between the traces toward the x (or
    // y) intercept and toward the z intercept, i.e. where the projected x and
    // y axes point against the upright z axis. C3, C4: the angles at the x and
    // y intercepts between the axis and the plane, the foreshortening of the
    // x and y axes.
    const double c1 = CosineBetween(VecDiff(direction, interceptX), VecDiff(direction, interceptZ));
    const double c2 = CosineBetween(VecDiff(direction, interceptY), VecDiff(direction, interceptZ));
    const double c3 = CosineBetween(VecDiff(interceptX, origin), VecDiff(interceptX, direction));
    const double c4 = CosineBetween(VecDiff(interceptY, origin), VecDiff(interceptY, direction));

    TBasis basis;
    basis.x = {Ops::Mul(-c3, SineOf(c1)), Ops::Mul(c3, c1)};
    basis.y = {Ops::Mul(c4, SineOf(c2)), Ops::Mul(c4, c2)};
    // The z axis always points straight up, foreshortened by cos B.
    basis.z = {0.0, cosB};

    if (alfa > 90.0) {
        // The normal with the unreduced angle, so that it is Eye / D.
        normal = {Ops::Mul(cosA, cosB), Ops::Mul(sinA, cosB), sinB};
        if (alfa >= 270.0) {
            // The angle was reduced by a half turn only, and the basis built
            // for it comes out mirrored: flipping these two entries gives the
            // basis of the full angle.
            basis.x.u = -basis.x.u;
            basis.y.v = -basis.y.v;
        } else {
            // Turn the x and y rows a quarter turn about z per subtraction,
            // each column separately: (x, y) becomes (-y, x).
            for (int turn = 0; turn < quarterTurns; ++turn) {
                const TPlaneVector oldX = basis.x;
                basis.x = {-basis.y.u, -basis.y.v};
                basis.y = oldX;
            }
        }
    }

    view.Eye = eye;
    view.Normal = normal;
    view.Basis = basis;
}

TVector3 CentralProject(const TViewState& view, TVector3 p) {
    double den = 0.0;
    const TVector3 q = ProjectWith<TPlainOps>(view, p, den);
    if (IsCleanDivisor(den) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z))
        [[likely]] {
        return q;
    }
    return ProjectWith<TCheckedOps>(view, p, den);
}

TPlaneVector PlaneCoords(const TViewState& view, TVector3 q) {
    const TPlaneVector uv = PlaneCoordsWith<TPlainOps>(view, q);
    if (std::isfinite(uv.u) && std::isfinite(uv.v)) [[likely]] {
        return uv;
    }
    return PlaneCoordsWith<TCheckedOps>(view, q);
}

namespace {

// nearbyint(value) as a 32-bit integer when it lies in that range, without
// raising: false for anything ToPixelCoordinate would refuse. With SSE2 one
// conversion does it: cvtsd2si rounds in the current rounding mode exactly as
// nearbyint does, and gives 0x80000000 for NaN and anything out of range.
// That value is also -2^31 itself, which is refused too and so left to the
// checked path; a call to nearbyint would cost more than the rest of the
// pixel, since every register holding a double must be saved around it.
inline bool TryPixelCoordinate(double value, std::int32_t& coordinate) noexcept {
#if defined(__SSE2__)
    coordinate = _mm_cvtsd_si32(_mm_set_sd(value));
    return coordinate != std::numeric_limits<std::int32_t>::min();
#else
    const double rounded = std::nearbyint(value);
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        return false;
    }
    coordinate = static_cast<std::int32_t>(rounded);
    return true;
#endif
}

// The pixel of p by the plain computations of CentralProject, PlaneCoords,
// ColumnOf and RowOf; false when a step would fault (see TryTrianglePixels).
inline bool TryPixelOfPoint(const TViewState& view, TVector3 p, TPixel& pixel) noexcept {
    double den = 0.0;
    const TVector3 q = ProjectWith<TPlainOps>(view, p, den);
    const TPlaneVector uv = PlaneCoordsWith<TPlainOps>(view, q);
    const bool column = TryPixelCoordinate(ColumnWith<TPlainOps>(view, uv.u), pixel.x);
    const bool row = TryPixelCoordinate(RowWith<TPlainOps>(view, uv.v), pixel.y);
    return IsCleanDivisor(den) & column & row;
}

} // namespace

bool TryTrianglePixels(const TViewState& view, TVector3 p1, TVector3 p2, TVector3 p3, TPixel& a1,
                       TPixel& a2, TPixel& a3) noexcept {
    // Past the one division, everything is +, - and *, and through those an
    // infinity or NaN never turns finite again (not even times 0); every
    // component of q feeds both u and v, u feeds the column and v the row. So
    // a clean divisor and a finite column and row mean every step was
    // finite: CentralProject, PlaneCoords, ColumnOf and RowOf take their
    // plain paths, fault nowhere and give these very values. The three
    // corners in one call let their computations overlap.
    // Written to locals first: nothing is written when the answer is false.
    TPixel b1;
    TPixel b2;
    TPixel b3;
    const bool clean = (static_cast<int>(TryPixelOfPoint(view, p1, b1)) &
                        static_cast<int>(TryPixelOfPoint(view, p2, b2)) &
                        static_cast<int>(TryPixelOfPoint(view, p3, b3))) != 0;
    if (!clean) {
        return false;
    }
    a1 = b1;
    a2 = b2;
    a3 = b3;
    return true;
}

TVector3 VecDiff(TVector3 a, TVector3 b) {
    using Ops = TCheckedOps;
    return {Ops::Sub(b.x, a.x), Ops::Sub(b.y, a.y), Ops::Sub(b.z, a.z)};
}

double VecDot(TVector3 a, TVector3 b) {
    using Ops = TCheckedOps;
    return Ops::Add(Ops::Add(Ops::Mul(a.x, b.x), Ops::Mul(a.y, b.y)), Ops::Mul(a.z, b.z));
}

double VecLength(TVector3 a) {
    return TCheckedOps::Sqrt(VecDot(a, a));
}

TViewAngleError CheckViewAngles(double alfa, double beta) noexcept {
    // Written so that NaN fails the test too.
    if (!(alfa >= 0.0 && alfa <= 360.0)) {
        return TViewAngleError::Horizontal;
    }
    if (!(beta >= 0.0 && beta <= 180.0)) {
        return TViewAngleError::Vertical;
    }
    return TViewAngleError::None;
}

std::string_view ViewAngleErrorText(TViewAngleError error) noexcept {
    switch (error) {
    case TViewAngleError::None:
        return {};
    case TViewAngleError::Horizontal:
        return "Horizont. angle must be greater than 0 and at most 360.";
    case TViewAngleError::Vertical:
        return "Vertical angle must be greater than 0 and at most 180.";
    }
    return {};
}

} // namespace zeroset
