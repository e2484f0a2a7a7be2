#include "render/Traced.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "common/Vector.h"
#include "expr/FormulaEvaluator.h"
#include "expr/GradientEvaluator.h"
#include "expr/IntervalGradient.h"
#include "render/Shaded.h"
#include "render/Tiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace zeroset {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// Slab boxes grow by this part of the clip region's diameter on every side,
// so that the rounding of a ray's points never takes one out of its tile's
// box.
constexpr double SlabMargin = 1e-7;

// Points of the two ends of a stretch are NaN where F fails: such a point is
// on neither side.
constexpr double NoValue = std::numeric_limits<double>::quiet_NaN();

TVector3 Scaled(TVector3 a, double s) noexcept {
    return {a.x * s, a.y * s, a.z * s};
}

TVector3 Sum(TVector3 a, TVector3 b) noexcept {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Eye + t d, each component the product rounded first; for a fixed d every
// component grows or falls with t, so the points of a stretch stay within
// the box of its two ends.
TVector3 PointAt(TVector3 eye, TVector3 d, double t) noexcept {
    return {eye.x + t * d.x, eye.y + t * d.y, eye.z + t * d.z};
}

TInterval Span(double a, double b) noexcept {
    return {std::min(a, b), std::max(a, b)};
}

// The box of the points a and b.
TBox BoxOf(TVector3 a, TVector3 b) noexcept {
    return {Span(a.x, b.x), Span(a.y, b.y), Span(a.z, b.z)};
}

void Include(TBox& box, TVector3 p) noexcept {
    box.x = {std::min(box.x.lo, p.x), std::max(box.x.hi, p.x)};
    box.y = {std::min(box.y.lo, p.y), std::max(box.y.hi, p.y)};
    box.z = {std::min(box.z.lo, p.z), std::max(box.z.hi, p.z)};
}

// a within b, or false when they do not meet.
bool Intersect(TInterval& a, const TInterval& b, double margin) noexcept {
    a.lo = std::max(a.lo - margin, b.lo - margin);
    a.hi = std::min(a.hi + margin, b.hi + margin);
    return a.lo <= a.hi;
}

// The box that holds the clip region.
TBox Bounds(const TClip& clip) noexcept {
    if (clip.Region == TClipRegion::Box) {
        return clip.Box;
    }
    const TVector3& c = clip.Centre;
    const double r = clip.Radius;
    return {{c.x - r, c.x + r}, {c.y - r, c.y + r}, {c.z - r, c.z + r}};
}

// The stretch t0 .. t1 of the ray eye + t d (t >= 0) inside the clip
// region; false when it misses.
bool ClipRay(const TClip& clip, TVector3 eye, TVector3 d, double& t0, double& t1) noexcept {
    t0 = 0.0;
    t1 = Infinity;
    if (clip.Region == TClipRegion::Sphere) {
        // |eye - c + t d|^2 = r^2, solved without cancellation.
        const TVector3 m = Minus(eye, clip.Centre);
        const double a = Dot(d, d);
        const double b = Dot(m, d);
        const double c = Dot(m, m) - clip.Radius * clip.Radius;
        const double disc = b * b - a * c;
        if (!(a > 0.0) || !(disc >= 0.0)) {
            return false;
        }
        const double q = -(b + std::copysign(std::sqrt(disc), b));
        double near = q / a;
        double far = q != 0.0 ? c / q : near;
        if (near > far) {
            std::swap(near, far);
        }
        t0 = std::max(near, 0.0);
        t1 = far;
        return t0 <= t1;
    }
    const double e[3] = {eye.x, eye.y, eye.z};
    const double v[3] = {d.x, d.y, d.z};
    const TInterval sides[3] = {clip.Box.x, clip.Box.y, clip.Box.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (v[axis] == 0.0) {
            if (e[axis] < sides[axis].lo || e[axis] > sides[axis].hi) {
                return false;
            }
            continue;
        }
        double a = (sides[axis].lo - e[axis]) / v[axis];
        double b = (sides[axis].hi - e[axis]) / v[axis];
        if (a > b) {
            std::swap(a, b);
        }
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    return t0 <= t1;
}

// The plane point of plane coordinates (u, v) is u A + v B: A and B are the
// first two columns of the inverse of the matrix whose rows are the basis'
// u entries, its v entries and the normal, so that PlaneCoords gives (u, v)
// back and the point lies in the plane, even for a basis that rounding has
// left a little off square.
struct TPlaneInverse {
    TVector3 A;
    TVector3 B;
};

TPlaneInverse PlaneInverse(const TViewState& view) noexcept {
    const TBasis& b = view.Basis;
    const TVector3 r0{b.x.u, b.y.u, b.z.u};
    const TVector3 r1{b.x.v, b.y.v, b.z.v};
    const TVector3& r2 = view.Normal;
    const double det = Dot(r0, Cross(r1, r2));
    if (det == 0.0 || !std::isfinite(det)) {
        return {};
    }
    return {Scaled(Cross(r1, r2), 1.0 / det), Scaled(Cross(r2, r0), 1.0 / det)};
}

TVector3 DirectionThrough(const TViewState& view, const TPlaneInverse& inverse, double column,
                          double row) noexcept {
    const double u = (column - view.OriginX) / view.ScaleX;
    const double v = (view.OriginY - row) / view.ScaleY;
    return Minus(Sum(Scaled(inverse.A, u), Scaled(inverse.B, v)), view.Eye);
}

// One ray being traced: the form, the ray, and what the search has counted.
struct TRay {
    const TCompiledFormula& Form;
    TFormulaVariables Vars;
    TVector3 Eye;
    TVector3 D;
    TRayLengths Lengths;
    std::size_t Evaluations = 0;
    bool Undefined = false;

    // F at eye + t d, or NaN where it fails.
    double ValueAt(double t) {
        const TVector3 p = PointAt(Eye, D, t);
        Vars.X = p.x;
        Vars.Y = p.y;
        Vars.Z = p.z;
        ++Evaluations;
        TFormulaError error = TFormulaError::None;
        try {
            const double value = EvaluateFormula(Form, Vars, error);
            if (error == TFormulaError::None && !std::isnan(value)) {
                return value;
            }
        } catch (const TArithmeticFault&) {
        }
        Undefined = true;
        return NoValue;
    }

    // Whether F may be 0 at a point of the stretch ta .. tb where it does
    // not fail.
    bool MayHoldZero(double ta, double tb) {
        ++Evaluations;
        const TRegionValue value =
            EvaluateInterval(Form, BoxOf(PointAt(Eye, D, ta), PointAt(Eye, D, tb)), Vars);
        // Written so that a NaN bound keeps the stretch.
        return !(value.value.lo > 0.0 || value.value.hi < 0.0);
    }
};

bool ChangesSign(double a, double b) noexcept {
    return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0);
}

// Samples, both ends included, of a stretch between two samples of a ray
// that the slope bound does not clear, taken before intervals are.
constexpr int FineSamples = 17;
constexpr auto FineLanes = static_cast<std::size_t>(FineSamples);

// Whether two forms have the same items, bit for bit, up to their end.
bool SameItems(const TCompiledFormula& a, const TCompiledFormula& b) noexcept {
    const auto end = [](const TCompiledFormula& form) {
        return std::find_if(form.items.begin(), form.items.end(),
                            [](const TFormulaItem& item) { return item.code == EndMarker; });
    };
    return std::equal(a.items.begin(), end(a), b.items.begin(), end(b),
                      [](const TFormulaItem& x, const TFormulaItem& y) {
                          return x.code == y.code && std::bit_cast<std::uint64_t>(x.value) ==
                                                         std::bit_cast<std::uint64_t>(y.value);
                      });
}

// How much the range of dF/dt is widened, so that the rounding of the
// values at the samples cannot make it fall short of what the point
// evaluator's F does between two samples.
constexpr double SlopeMargin = 1e-6;

// How near a cell's edge, in parts of a cell, a depth counts as lying in the
// cells on both sides of it: far more than the rounding of the depths.
constexpr double CellSlack = 1e-6;

// Whether F, of one sign and the values a and b at two samples reach apart
// in units of t, cannot be 0 between them when dF/dt lies in slope there.
// From a, |F| falls at most at the rate toward 0 (-slope.lo for a > 0,
// slope.hi for a < 0); back from b at the rate away from 0 met going
// forward. F can reach 0 only when both rates are positive (F is monotone
// otherwise) and |a| / rate toward + |b| / rate away <= reach. Written so
// that a NaN anywhere clears nothing.
bool Cleared(double a, double b, const TInterval& slope, double reach) noexcept {
    if (std::isnan(slope.lo) || std::isnan(slope.hi)) {
        return false;
    }
    const double falls = std::abs(slope.lo) * (1.0 + SlopeMargin);
    const double rises = std::abs(slope.hi) * (1.0 + SlopeMargin);
    const bool positive = a > 0.0;
    const double toward =
        positive ? (slope.lo < 0.0 ? falls : 0.0) : (slope.hi > 0.0 ? rises : 0.0);
    const double away = positive ? (slope.hi > 0.0 ? rises : 0.0) : (slope.lo < 0.0 ? falls : 0.0);
    if (toward == 0.0 || away == 0.0) {
        // Monotone over the stretch: F keeps between a and b.
        return !std::isnan(a) && !std::isnan(b) && (a > 0.0) == (b > 0.0);
    }
    // |a| / toward + |b| / away > reach, without dividing.
    return std::abs(a) * away + std::abs(b) * toward > reach * toward * away;
}

// Where F, of the sign of fa at ta and of the other at tb, crosses 0,
// narrowed to the ray's hit length: the secant point with the Illinois rule
// (the value kept twice on one side halved), kept at least half a hit
// length inside the bracket so that the bracket closes once the secant
// points settle, and the midpoint after SecantSteps steps in case they do
// not. Sets t and near, the value on the eye's side of the crossing.
void Narrow(TRay& ray, double ta, double tb, double fa, double fb, double& t, double& near) {
    constexpr int SecantSteps = 16;
    near = fa;
    int keptSide = 0; // -1: ta kept last step, 1: tb kept
    const double margin = 0.5 * ray.Lengths.Hit;
    for (int steps = 0; tb - ta > ray.Lengths.Hit; ++steps) {
        const double width = tb - ta;
        double tm = steps < SecantSteps ? ta - fa * width / (fb - fa) : ta + 0.5 * width;
        if (!(tm >= ta + margin)) {
            tm = ta + margin;
        }
        if (!(tm <= tb - margin)) {
            tm = tb - margin;
        }
        if (!(tm > ta && tm < tb)) {
            break;
        }
        const double fm = ray.ValueAt(tm);
        if (std::isnan(fm) || fm == 0.0) {
            t = tm;
            return;
        }
        if (ChangesSign(fa, fm)) {
            tb = tm;
            fb = fm;
            if (keptSide == -1) {
                fa *= 0.5;
            }
            keptSide = -1;
        } else {
            ta = tm;
            fa = fm;
            near = fm;
            if (keptSide == 1) {
                fb *= 0.5;
            }
            keptSide = 1;
        }
    }
    t = ta + 0.5 * (tb - ta);
}

// The first zero of F on the ray from t0 to t1, marching front to back: a
// step no longer than the cross length across which F changes sign holds
// the hit and is narrowed; a step whose interval keeps F off 0 is passed,
// and after two such steps in a row the next is twice as long; any other
// step is halved, and one that may still hold 0 at the touch length is
// taken whole (F touches 0 there). Before the first halving at a place, the
// point a cross length ahead is tried: a change of sign up to there ends
// the march at once. Sets t and near (the value of F on the eye's side, NaN
// when unknown).
bool March(TRay& ray, double t0, double t1, double& t, double& near) {
    double ta = t0;
    double fa = ray.ValueAt(ta);
    if (fa == 0.0) {
        t = ta;
        near = fa;
        return true;
    }
    // The crossing of ta .. tb, whose ends have the values fa and fb.
    const auto cross = [&](double tb, double fb) {
        if (fb == 0.0) {
            t = tb;
            near = fa;
        } else {
            Narrow(ray, ta, tb, fa, fb, t, near);
        }
        return true;
    };
    double step = ray.Lengths.Cross;
    bool passed = false; // the step before was passed
    bool probed = false; // the point a cross length past ta was tried
    while (ta < t1) {
        const double tb = std::min(ta + step, t1);
        const double length = tb - ta;
        if (!(length > 0.0)) {
            return false;
        }
        const double fb = ray.ValueAt(tb);
        if (length <= ray.Lengths.Cross && (ChangesSign(fa, fb) || fb == 0.0)) {
            return cross(tb, fb);
        }
        // A change of sign needs no interval to show that F meets 0.
        const bool changes = ChangesSign(fa, fb);
        if (!changes && !ray.MayHoldZero(ta, tb)) {
            ta = tb;
            fa = fb;
            step = passed ? 2.0 * length : length;
            passed = true;
            probed = false;
            continue;
        }
        passed = false;
        const double tm = ta + 0.5 * length;
        if (changes && !(tm > ta && tm < tb)) {
            return cross(tb, fb);
        }
        // A short stretch where F fails at both ends and in the middle is
        // taken as failing all through: an interval over points that fail
        // holds everything, and halving would never end. A touch is taken
        // in the middle, where F must not fail.
        const bool failing = std::isnan(fa) && std::isnan(fb);
        const bool shortest = length <= ray.Lengths.Touch || !(tm > ta && tm < tb);
        if (shortest || (failing && length <= ray.Lengths.Cross)) {
            const double fm = ray.ValueAt(tm);
            if (shortest && !std::isnan(fm)) {
                t = tm;
                near = std::isnan(fa) ? fb : fa;
                return true;
            }
            if (shortest || std::isnan(fm)) {
                ta = tb;
                fa = fb;
                step = length;
                probed = false;
                continue;
            }
        }
        if (!probed) {
            probed = true;
            const double tp = std::min(ta + ray.Lengths.Cross, t1);
            if (tp != tb && tp > ta) {
                const double fp = ray.ValueAt(tp);
                if (ChangesSign(fa, fp) || fp == 0.0) {
                    return cross(tp, fp);
                }
            }
        }
        step = 0.5 * length;
    }
    return false;
}

// The hit at eye + t d: its distance, and the normal from the gradient,
// toward the eye; the side the eye sees from the sign near of F just before
// the hit, or from the gradient where that sign is not known.
void FinishHit(const TCompiledFormula& form, const TFormulaVariables& params, TVector3 eye,
               TVector3 d, double t, double near, TRayHit& hit, std::size_t& evaluations) {
    hit.Hit = true;
    hit.T = t;
    hit.Distance = t * std::sqrt(Dot(d, d));
    hit.ToEye = Unit(Scaled(d, -1.0));
    const TVector3 p = PointAt(eye, d, t);
    TFormulaVariables vars = params;
    vars.X = p.x;
    vars.Y = p.y;
    vars.Z = p.z;
    TGradient g;
    ++evaluations;
    try {
        TFormulaError error = TFormulaError::None;
        g = EvaluateGradient(form, vars, error);
        if (error != TFormulaError::None) {
            g = {};
        }
    } catch (const TArithmeticFault&) {
        g = {};
    }
    TVector3 normal = Unit({g.dx, g.dy, g.dz});
    const double facing = Dot(normal, hit.ToEye);
    if (std::isnan(near) || near == 0.0) {
        hit.PositiveSide = !(facing < 0.0);
    } else {
        hit.PositiveSide = near > 0.0;
    }
    hit.Normal = facing < 0.0 ? Scaled(normal, -1.0) : normal;
}

// Traces the ray eye + t d from t = start on with form.
TRayHit Trace(const TCompiledFormula& form, const TFormulaVariables& params, const TClip& clip,
              const TViewState& view, TVector3 d, double start, std::size_t& evaluations) {
    TRayHit hit;
    double t0 = 0.0;
    double t1 = 0.0;
    if (!ClipRay(clip, view.Eye, d, t0, t1)) {
        return hit;
    }
    t0 = std::max(t0, start);
    if (!(t0 <= t1)) {
        return hit;
    }
    TRay ray{form, params, view.Eye, d, RayLengths(clip.Diameter, std::sqrt(Dot(d, d)))};
    double t = 0.0;
    double near = NoValue;
    const bool found = March(ray, t0, t1, t, near);
    hit.Undefined = ray.Undefined;
    evaluations += ray.Evaluations;
    if (found) {
        FinishHit(form, params, view.Eye, d, t, near, hit, evaluations);
    }
    return hit;
}

std::uint8_t Channel(std::uint8_t base, double intensity, double highlight) noexcept {
    return static_cast<std::uint8_t>(std::clamp(base * intensity + 255.0 * highlight, 0.0, 255.0) +
                                     0.5);
}

} // namespace

TClip MakeClip(const TBox& box, TClipRegion region) noexcept {
    TClip clip;
    clip.Region = region;
    clip.Box = {Span(box.x.lo, box.x.hi), Span(box.y.lo, box.y.hi), Span(box.z.lo, box.z.hi)};
    const TBox& b = clip.Box;
    const double sx = b.x.hi - b.x.lo;
    const double sy = b.y.hi - b.y.lo;
    const double sz = b.z.hi - b.z.lo;
    clip.Centre = {b.x.lo + 0.5 * sx, b.y.lo + 0.5 * sy, b.z.lo + 0.5 * sz};
    clip.Radius = 0.5 * std::min({sx, sy, sz});
    clip.Diameter =
        region == TClipRegion::Box ? std::sqrt(sx * sx + sy * sy + sz * sz) : 2.0 * clip.Radius;
    return clip;
}

TVector3 RayDirection(const TViewState& view, double column, double row) noexcept {
    return DirectionThrough(view, PlaneInverse(view), column, row);
}

TColor ShadeHit(const TRayHit& hit, const TViewState& view) noexcept {
    const TColor base = hit.PositiveSide ? FillColor : BackSideColor;
    const bool hasNormal = Dot(hit.Normal, hit.Normal) > 0.0;
    const TVector3 n = hasNormal ? hit.Normal : hit.ToEye;
    // The key light sits at the eye, so its half vector is the way to the
    // eye itself and the highlight is a power of the same cosine.
    const double key = std::clamp(Dot(n, hit.ToEye), 0.0, 1.0);
    // The fill light comes from above and to the left of the eye, fixed to
    // the view so that every picture is lit alike.
    const TBasis& b = view.Basis;
    const TVector3 right{b.x.u, b.y.u, b.z.u};
    const TVector3 up{b.x.v, b.y.v, b.z.v};
    const TVector3 fillFrom =
        Unit(Sum(Sum(Scaled(right, -0.5), Scaled(up, 0.7)), Scaled(view.Normal, 0.5)));
    const double fill = std::max(0.0, Dot(n, fillFrom));
    const double intensity = TracedAmbient + KeyDiffuse * key + FillDiffuse * fill;
    const double highlight = KeySpecular * std::pow(key, Shininess);
    return {Channel(base.r, intensity, highlight), Channel(base.g, intensity, highlight),
            Channel(base.b, intensity, highlight)};
}

TRayHit TTracedRenderer::TraceRay(const TCompiledFormula& compiled, const TFormulaVariables& params,
                                  const TClip& clip, const TViewState& view, double column,
                                  double row, std::size_t* evaluations) {
    std::size_t count = 0;
    const TRayHit hit =
        Trace(compiled, params, clip, view, RayDirection(view, column, row), 0.0, count);
    if (evaluations != nullptr) {
        *evaluations += count;
    }
    return hit;
}

// One picture being traced, shared by its threads.
struct TTracedRenderer::TTask {
    const TCompiledFormula& Compiled;
    TFormulaVariables Params;
    const TClip& Clip;
    const TViewState& View;
    TPlaneInverse Inverse;
    TBox Bounds;
    int Width = 0;
    int Height = 0;
    int Columns = 0; // tiles across
    int Factor = 1;
    TPicture& Picture;
};

// The box of the tile's slab between ta and tb within the bounds (grown by
// margin); false when they do not meet.
bool SlabBox(const TVector3& eye, const std::array<TVector3, 4>& corners, const TBox& bounds,
             double margin, double ta, double tb, TBox& box) noexcept {
    box = BoxOf(PointAt(eye, corners[0], ta), PointAt(eye, corners[0], tb));
    for (const TVector3& d : corners) {
        Include(box, PointAt(eye, d, ta));
        Include(box, PointAt(eye, d, tb));
    }
    return Intersect(box.x, bounds.x, margin) && Intersect(box.y, bounds.y, margin) &&
           Intersect(box.z, bounds.z, margin);
}

void TTracedRenderer::CullTile(const TTask& task, TWorker& worker, int index) {
    TTile& tile = tiles_[static_cast<std::size_t>(index)];
    tile.Empty = false;
    tile.Start = 0.0;
    tile.FirstPiece = SlabPieces;
    tile.Held.fill(-1);
    const int c0 = (index % task.Columns) * TracedTilePixels;
    const int r0 = (index / task.Columns) * TracedTilePixels;
    const int c1 = std::min(c0 + TracedTilePixels, task.Width);
    const int r1 = std::min(r0 + TracedTilePixels, task.Height);
    // The rays of the tile, supersamples included, run between those through
    // its four outer corners: every point of theirs with a parameter in a
    // range lies in the hull of the corner rays' points at its two ends.
    std::array<TVector3, 4>& corners = tile.Corners;
    std::size_t k = 0;
    for (const double row : {r0 - 0.5, r1 - 0.5}) {
        for (const double column : {c0 - 0.5, c1 - 0.5}) {
            corners[k++] = DirectionThrough(task.View, task.Inverse, column, row);
        }
    }
    // Along every ray the parameter is the depth in front of the eye over
    // the picture plane's depth, so the clip region's depths bound it.
    // The rays' directions are affine in the picture position: the corner
    // rays' span them all.
    tile.Directions = BoxOf(corners[0], corners[0]);
    for (const TVector3& d : corners) {
        Include(tile.Directions, d);
    }
    const TVector3& n = task.View.Normal;
    const double planeDepth = -Dot(corners[0], n);
    tile.Form.items.assign(task.Compiled.items.begin(), task.Compiled.items.end());
    worker.BatchFor = nullptr;
    if (!(planeDepth > 0.0) || !std::isfinite(planeDepth)) {
        // No slab to cut: every ray is searched whole, from the eye on.
        tile.FirstPiece = -1;
        return;
    }
    const TBox& bounds = task.Bounds;
    double nearest = Infinity;
    double farthest = -Infinity;
    for (const double x : {bounds.x.lo, bounds.x.hi}) {
        for (const double y : {bounds.y.lo, bounds.y.hi}) {
            for (const double z : {bounds.z.lo, bounds.z.hi}) {
                const double depth = -Dot(Minus(TVector3{x, y, z}, task.View.Eye), n);
                nearest = std::min(nearest, depth);
                farthest = std::max(farthest, depth);
            }
        }
    }
    const double tLo = std::max(nearest, 0.0) / planeDepth;
    const double tHi = farthest / planeDepth;
    if (!(tLo < tHi)) {
        tile.Empty = !(tLo <= tHi);
        tile.FirstPiece = -1;
        return;
    }
    tile.SlabLo = tLo;
    tile.SlabHi = tHi;
    // Pieces of the slab, front to back: the first where F may be 0 starts
    // every ray of the tile.
    int first = 0;
    while (first < SlabPieces && !PieceHeld(task, worker, tile, first)) {
        ++first;
    }
    if (first == SlabPieces) {
        tile.Empty = true;
        return;
    }
    tile.FirstPiece = first;
    const double start = PieceStart(tile, first);
    tile.Start = start;
    // The form for what is left of the slab: the min and max it decides
    // there are taken out.
    TBox rest;
    if (SlabBox(task.View.Eye, corners, bounds, SlabMargin * task.Clip.Diameter, start, tHi,
                rest)) {
        ++worker.Stats.Evaluations;
        (void)SimplifyForRegion(task.Compiled, rest, task.Params, tile.Form, worker.Workspace);
    }
}

double TTracedRenderer::PieceStart(const TTile& tile, int piece) noexcept {
    return piece >= SlabPieces ? tile.SlabHi
                               : tile.SlabLo + (tile.SlabHi - tile.SlabLo) / SlabPieces * piece;
}

bool TTracedRenderer::PieceHeld(const TTask& task, TWorker& worker, TTile& tile, int piece) {
    std::int8_t& held = tile.Held[static_cast<std::size_t>(piece)];
    if (held < 0) {
        TBox box;
        held = 0;
        if (SlabBox(task.View.Eye, tile.Corners, task.Bounds, SlabMargin * task.Clip.Diameter,
                    PieceStart(tile, piece), PieceStart(tile, piece + 1), box)) {
            ++worker.Stats.Evaluations;
            // Written so that a NaN bound keeps the piece.
            const TRegionValue value = EvaluateInterval(tile.Form, box, task.Params);
            held = !(value.value.lo > 0.0 || value.value.hi < 0.0) ? 1 : 0;
        }
    }
    return held != 0;
}

// The range of dF/dt = grad F . D along every ray eye + t D of the tile for
// t from lo to hi within the piece: the slopes bounded over the boxes of the
// piece's cells that the stretch reaches (a cell more on a side where it ends
// within rounding of a cell's edge), D over the tile's directions. Infinite
// where some slope has no bound or some point of a box may fail (F may then
// jump over a gap where it has no value).
TInterval TTracedRenderer::SlopeOver(const TTask& task, TWorker& worker, const TTile& tile,
                                     int piece, double lo, double hi) {
    return CellsSlope(task, worker, tile, piece, CellOf(tile, piece, lo, -CellSlack),
                      CellOf(tile, piece, hi, CellSlack));
}

int TTracedRenderer::CellOf(const TTile& tile, int piece, double t, double slack) noexcept {
    const double pa = PieceStart(tile, piece);
    const double width = PieceStart(tile, piece + 1) - pa;
    const double at = std::floor((t - pa) / width * SlopeCells + slack);
    return std::isnan(at) ? 0 : static_cast<int>(std::clamp(at, 0.0, SlopeCells - 1.0));
}

TInterval TTracedRenderer::CellsSlope(const TTask& task, TWorker& worker, const TTile& tile,
                                      int piece, int firstCell, int lastCell) {
    const double pa = PieceStart(tile, piece);
    const double pb = PieceStart(tile, piece + 1);
    const double width = pb - pa;
    TInterval range{Infinity, -Infinity};
    const auto first = static_cast<std::size_t>(piece * SlopeCells);
    if (worker.SlopeKnown[static_cast<std::size_t>(piece)] == 0) {
        worker.SlopeKnown[static_cast<std::size_t>(piece)] = 1;
        std::fill_n(worker.Slope.begin() + static_cast<std::ptrdiff_t>(first), SlopeCells,
                    TInterval{NoValue, NoValue});
    }
    for (int cell = firstCell; cell <= lastCell; ++cell) {
        TInterval& slope = worker.Slope[first + static_cast<std::size_t>(cell)];
        if (std::isnan(slope.lo)) {
            TBox box;
            slope = {-Infinity, Infinity};
            const double ca = pa + width * cell / SlopeCells;
            const double cb = cell + 1 == SlopeCells ? pb : pa + width * (cell + 1) / SlopeCells;
            if (SlabBox(task.View.Eye, tile.Corners, task.Bounds, SlabMargin * task.Clip.Diameter,
                        ca, cb, box)) {
                ++worker.Stats.Evaluations;
                const TIntervalSlope along =
                    EvaluateIntervalSlope(tile.Form, box, tile.Directions, task.Params);
                if (!along.mayFault && std::isfinite(along.slope.lo) &&
                    std::isfinite(along.slope.hi)) {
                    slope = along.slope;
                }
            } else {
                // No ray of the tile reaches the cell inside the bounds.
                slope = {0.0, 0.0};
            }
        }
        range = {std::min(range.lo, slope.lo), std::max(range.hi, slope.hi)};
    }
    return range;
}

// F at the points worker.X/Y/Z[begin .. end) into worker.Values, NaN where it
// fails: the whole batch at once where the batch evaluator answers clean,
// else point by point, which gives the same values.
void TTracedRenderer::EvaluateLanes(const TTask& task, TWorker& worker, const TTile& tile,
                                    std::size_t begin, std::size_t end) {
    worker.Stats.Evaluations += end - begin;
    constexpr auto Chunk = static_cast<std::size_t>(TBatchEvaluator::MaxLanes);
    for (std::size_t first = begin; first < end; first += Chunk) {
        const std::size_t size = std::min(Chunk, end - first);
        if (worker.Current != nullptr &&
            worker.Current->EvaluatePoints(
                task.Params, {worker.X.data() + first, size}, {worker.Y.data() + first, size},
                {worker.Z.data() + first, size}, worker.Values.data() + first)) {
            continue;
        }
        EvaluateOneByOne(task, worker, tile, first, first + size);
    }
}

void TTracedRenderer::EvaluateOneByOne(const TTask& task, TWorker& worker, const TTile& tile,
                                       std::size_t first, std::size_t last) {
    TFormulaVariables vars = task.Params;
    for (std::size_t l = first; l < last; ++l) {
        vars.X = worker.X[l];
        vars.Y = worker.Y[l];
        vars.Z = worker.Z[l];
        double value = NoValue;
        try {
            TFormulaError error = TFormulaError::None;
            value = EvaluateFormula(tile.Form, vars, error);
            if (error != TFormulaError::None) {
                value = NoValue;
            }
        } catch (const TArithmeticFault&) {
            value = NoValue;
        }
        worker.Values[l] = value;
    }
}

// Narrows the brackets of the rays worker.Lanes[0 .. count) together, each
// ray as Narrow does one: the same secant points with the Illinois rule, the
// same margins, the midpoint after as many steps; sets each ray's Tm to its
// hit and Near to the value on the eye's side.
void TTracedRenderer::NarrowBrackets(const TTask& task, TWorker& worker, const TTile& tile,
                                     int count) {
    constexpr int SecantSteps = 16;
    std::vector<int>& lanes = worker.Lanes;
    const TVector3 eye = task.View.Eye;
    int active = count;
    while (active > 0) {
        int evaluate = 0;
        for (int l = 0; l < active; ++l) {
            TBatchRay& ray =
                worker.Rays[static_cast<std::size_t>(lanes[static_cast<std::size_t>(l)])];
            const double width = ray.Tb - ray.Ta;
            bool settled = !(width > ray.Lengths.Hit);
            double tm = 0.0;
            if (!settled) {
                const double margin = 0.5 * ray.Lengths.Hit;
                tm = ray.Steps < SecantSteps ? ray.Ta - ray.Fa * width / (ray.Fb - ray.Fa)
                                             : ray.Ta + 0.5 * width;
                if (!(tm >= ray.Ta + margin)) {
                    tm = ray.Ta + margin;
                }
                if (!(tm <= ray.Tb - margin)) {
                    tm = ray.Tb - margin;
                }
                settled = !(tm > ray.Ta && tm < ray.Tb);
            }
            if (settled) {
                ray.Tm = ray.Ta + 0.5 * (ray.Tb - ray.Ta);
                continue;
            }
            ray.Tm = tm;
            const TVector3 p = PointAt(eye, ray.D, tm);
            const auto at = static_cast<std::size_t>(evaluate);
            worker.X[at] = p.x;
            worker.Y[at] = p.y;
            worker.Z[at] = p.z;
            lanes[at] = lanes[static_cast<std::size_t>(l)];
            ++evaluate;
        }
        if (evaluate == 0) {
            return;
        }
        EvaluateLanes(task, worker, tile, 0, static_cast<std::size_t>(evaluate));
        active = 0;
        for (int l = 0; l < evaluate; ++l) {
            const int index = lanes[static_cast<std::size_t>(l)];
            TBatchRay& ray = worker.Rays[static_cast<std::size_t>(index)];
            const double fm = worker.Values[static_cast<std::size_t>(l)];
            ++ray.Steps;
            if (std::isnan(fm)) {
                ray.Undefined = true;
            }
            if (std::isnan(fm) || fm == 0.0) {
                continue; // the hit is at Tm
            }
            if (ChangesSign(ray.Fa, fm)) {
                ray.Tb = ray.Tm;
                ray.Fb = fm;
                if (ray.KeptSide == -1) {
                    ray.Fa *= 0.5;
                }
                ray.KeptSide = -1;
            } else {
                ray.Ta = ray.Tm;
                ray.Fa = fm;
                ray.Near = fm;
                if (ray.KeptSide == 1) {
                    ray.Fb *= 0.5;
                }
                ray.KeptSide = 1;
            }
            lanes[static_cast<std::size_t>(active++)] = index;
        }
    }
}

// Traces worker.Rays[0 .. count) (their D set) into worker.Hits, all rays
// of the tile together: through each piece of the tile's slab where F may be
// 0, every ray still searching is sampled at shared steps no longer than its
// cross length; the first change of sign of a ray holds its hit, narrowed
// with the others'. Between two samples of one sign the range of dF/dt over
// the piece's cells proves that F keeps off 0, or the stretch is sampled
// finely and what that still does not clear is searched by intervals, as the
// ray-by-ray search does: no zero where F changes sign is passed, however
// thin the part of space where F has the other sign, and zeros where F only
// touches 0 are found as that search finds them.
void TTracedRenderer::TraceBatch(const TTask& task, TWorker& worker, TTile& tile, int count) {
    // The ranges of dF/dt are worked out afresh for each batch, so that the
    // work done does not depend on which thread traced the tile before.
    worker.SlopeKnown.fill(0);
    const double diameter = task.Clip.Diameter;
    const TVector3 eye = task.View.Eye;
    double step = Infinity;
    int searching = 0;
    for (int i = 0; i < count; ++i) {
        TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
        TRayHit& hit = worker.Hits[static_cast<std::size_t>(i)];
        hit = {};
        ray.Done = true;
        ray.Undefined = false;
        ray.Bracketed = false;
        if (!ClipRay(task.Clip, eye, ray.D, ray.T0, ray.T1)) {
            continue;
        }
        ray.T0 = std::max(ray.T0, tile.Start);
        if (!(ray.T0 <= ray.T1)) {
            continue;
        }
        ray.Lengths = RayLengths(diameter, std::sqrt(Dot(ray.D, ray.D)));
        ray.Done = false;
        step = std::min(step, ray.Lengths.Cross);
        ++searching;
    }
    // A ray searched on its own through [lo, hi] with the march of single
    // rays; true when it found the hit.
    const auto march = [&](int i, double lo, double hi) {
        TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
        TRay single{tile.Form, task.Params, eye, ray.D, ray.Lengths};
        double t = 0.0;
        double near = NoValue;
        const bool found = March(single, lo, hi, t, near);
        ray.Undefined = ray.Undefined || single.Undefined;
        worker.Stats.Evaluations += single.Evaluations;
        if (found) {
            FinishHit(tile.Form, task.Params, eye, ray.D, t, near,
                      worker.Hits[static_cast<std::size_t>(i)], worker.Stats.Evaluations);
        }
        return found;
    };
    if (tile.FirstPiece < 0) {
        for (int i = 0; i < count; ++i) {
            TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
            if (!ray.Done) {
                (void)march(i, ray.T0, ray.T1);
            }
        }
        searching = 0;
    }
    if (searching > 0 && worker.BatchFor != &tile) {
        // A tile whose slab decides no min or max keeps the whole form: the
        // thread's evaluator of it serves, made once a picture.
        std::unique_ptr<TBatchEvaluator>& batch =
            SameItems(tile.Form, task.Compiled) ? worker.WholeBatch : worker.Batch;
        if (!batch || &batch == &worker.Batch) {
            batch =
                std::make_unique<TBatchEvaluator>(tile.Form, BestVectorUnit(), TBatchLanes::Points);
        }
        worker.Current = batch.get();
        worker.BatchFor = &tile;
    }
    std::vector<int>& lanes = worker.Lanes;
    std::vector<int>& sampled = worker.Sampled;
    // The stretch lo to hi of ray i searched by intervals, with the march of
    // single rays where they do not keep F off 0; true when it holds the hit.
    const auto search = [&](int i, double lo, double hi) {
        const TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
        ++worker.Stats.Evaluations;
        const TRegionValue value = EvaluateInterval(
            tile.Form, BoxOf(PointAt(eye, ray.D, lo), PointAt(eye, ray.D, hi)), task.Params);
        // Written so that a NaN bound keeps the stretch.
        return !(value.value.lo > 0.0 || value.value.hi < 0.0) && march(i, lo, hi);
    };
    // The stretch a to b of ray i, between two samples of one sign that the
    // slope bound does not clear, searched: sampled finely first, so that a
    // change of sign there is narrowed at once; each fine stretch the bound
    // still does not clear, and the whole stretch where F fails at a fine
    // sample, searched by intervals. True when it holds the hit.
    const auto verify = [&](int i, double a, double b, const TInterval& slope) {
        TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
        const std::size_t base = worker.X.size() - FineLanes;
        double* const ts = worker.FineT.data();
        for (int k = 0; k < FineSamples; ++k) {
            const auto at = static_cast<std::size_t>(k);
            ts[at] = k + 1 == FineSamples ? b : a + (b - a) * k / (FineSamples - 1);
            const TVector3 p = PointAt(eye, ray.D, ts[at]);
            worker.X[base + at] = p.x;
            worker.Y[base + at] = p.y;
            worker.Z[base + at] = p.z;
        }
        EvaluateLanes(task, worker, tile, base, base + FineLanes);
        const double* const fs = worker.Values.data() + base;
        double lastT = a;
        double lastF = NoValue;
        for (int k = 0; k < FineSamples; ++k) {
            const auto at = static_cast<std::size_t>(k);
            const double f = fs[at];
            if (std::isnan(f)) {
                ray.Undefined = true;
                return search(i, a, b);
            }
            if (f == 0.0 || ChangesSign(lastF, f)) {
                double t = ts[at];
                double near = lastF;
                if (f != 0.0) {
                    TRay single{tile.Form, task.Params, eye, ray.D, ray.Lengths};
                    Narrow(single, lastT, ts[at], lastF, f, t, near);
                    ray.Undefined = ray.Undefined || single.Undefined;
                    worker.Stats.Evaluations += single.Evaluations;
                }
                FinishHit(tile.Form, task.Params, eye, ray.D, t, near,
                          worker.Hits[static_cast<std::size_t>(i)], worker.Stats.Evaluations);
                return true;
            }
            lastT = ts[at];
            lastF = f;
        }
        for (int k = 0; k + 1 < FineSamples; ++k) {
            const auto at = static_cast<std::size_t>(k);
            const double reach = ts[at + 1] - ts[at];
            if (Cleared(fs[at], fs[at + 1], slope, reach)) {
                continue;
            }
            // The range of dF/dt over this ray's own short stretch, far
            // closer than the tile's: before a crossing it mostly shows F
            // monotone.
            ++worker.Stats.Evaluations;
            const TIntervalSlope own = EvaluateIntervalSlope(
                tile.Form, BoxOf(PointAt(eye, ray.D, ts[at]), PointAt(eye, ray.D, ts[at + 1])),
                BoxOf(ray.D, ray.D), task.Params);
            if (!own.mayFault && Cleared(fs[at], fs[at + 1], own.slope, reach)) {
                continue;
            }
            if (search(i, ts[at], ts[at + 1])) {
                return true;
            }
        }
        return false;
    };
    const auto endRun = [](TBatchRay& ray) {
        ray.Window = 0;
        ray.LastF = NoValue;
        ray.FiniteF = NoValue;
    };
    // The rays still searching, kept in order.
    std::vector<int>& active = worker.Active;
    int activeCount = 0;
    for (int i = 0; i < count; ++i) {
        TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
        endRun(ray);
        if (!ray.Done) {
            active[static_cast<std::size_t>(activeCount++)] = i;
        }
    }
    for (int piece = std::max(tile.FirstPiece, 0); piece < SlabPieces && searching > 0; ++piece) {
        const double pa = PieceStart(tile, piece);
        const double pb = PieceStart(tile, piece + 1);
        // The rays that reach into the piece; those that end before it are
        // done.
        int inside = 0;
        int kept = 0;
        for (int a = 0; a < activeCount; ++a) {
            const int i = active[static_cast<std::size_t>(a)];
            TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
            if (ray.Done) {
                continue;
            }
            if (ray.T1 < pa) {
                ray.Done = true;
                --searching;
                continue;
            }
            active[static_cast<std::size_t>(kept++)] = i;
            if (ray.T0 <= pb) {
                ray.Bracketed = false;
                // A run that goes on from the piece before ended at this
                // piece's first sample depth.
                ray.LastStep = ray.Window > 0 && ray.LastT == pa ? 0 : -1;
                lanes[static_cast<std::size_t>(inside++)] = i;
            }
        }
        activeCount = kept;
        if (inside == 0 || !PieceHeld(task, worker, tile, piece)) {
            continue;
        }
        // Samples at pa + (pb - pa) j / steps, each ray's held within its own
        // stretch of the piece; a sample where the ray's last one was adds
        // nothing and is left out.
        const int steps = std::max(1, static_cast<int>(std::ceil((pb - pa) / step)));
        const auto sampleAt = [&](int j) { return j == steps ? pb : pa + (pb - pa) * j / steps; };
        // The cells each sample depth of the piece lies in (two where it
        // lies within rounding of their edge).
        worker.StepCells.resize(static_cast<std::size_t>(steps) + 1);
        for (int j = 0; j <= steps; ++j) {
            const double ts = sampleAt(j);
            worker.StepCells[static_cast<std::size_t>(j)] = {CellOf(tile, piece, ts, -CellSlack),
                                                             CellOf(tile, piece, ts, CellSlack)};
        }
        int sampling = inside;
        for (int j = 0; j <= steps && sampling > 0; ++j) {
            const double ts = sampleAt(j);
            int evaluate = 0;
            for (int l = 0; l < sampling; ++l) {
                const int i = lanes[static_cast<std::size_t>(l)];
                TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
                const double t = std::clamp(ts, std::max(ray.T0, pa), std::min(ray.T1, pb));
                // A sample before the point up to which the last one shows F
                // off 0 is left out, but for the ray's last in the piece.
                if (ray.Window > 0 &&
                    (t == ray.LastT || (t < ray.Clear && t < std::min(ray.T1, pb)))) {
                    continue;
                }
                const TVector3 p = PointAt(eye, ray.D, t);
                const auto at = static_cast<std::size_t>(evaluate++);
                worker.X[at] = p.x;
                worker.Y[at] = p.y;
                worker.Z[at] = p.z;
                sampled[at] = i;
                ray.Tm = t;
            }
            if (evaluate == 0) {
                continue;
            }
            EvaluateLanes(task, worker, tile, 0, static_cast<std::size_t>(evaluate));
            for (int e = 0; e < evaluate; ++e) {
                const int i = sampled[static_cast<std::size_t>(e)];
                TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
                const double t = ray.Tm;
                const double f = worker.Values[static_cast<std::size_t>(e)];
                if (std::isnan(f)) {
                    ray.Undefined = true;
                } else if (f == 0.0 || ChangesSign(ray.FiniteF, f)) {
                    // A change of sign from the last value known, or a zero:
                    // the hit is there.
                    ray.Bracketed = true;
                    ray.Ta = ray.FiniteT;
                    ray.Tb = t;
                    ray.Fa = ray.FiniteF;
                    ray.Fb = f;
                    ray.Near = ray.FiniteF;
                    ray.KeptSide = 0;
                    ray.Steps = 0;
                    continue;
                }
                // F keeps its sign from the last sample: the stretch between
                // them is passed where the bound of |dF/dt| over the piece
                // shows that F cannot reach 0 in it, and searched otherwise.
                // Where the bound is infinite, or F fails at an end, it is
                // searched by intervals at once (where F fails at both ends
                // the march tries the middle before it passes the stretch).
                if (ray.Window > 0) {
                    const TInterval slope =
                        t == ts && ray.LastStep >= 0
                            ? CellsSlope(
                                  task, worker, tile, piece,
                                  worker.StepCells[static_cast<std::size_t>(ray.LastStep)].first,
                                  worker.StepCells[static_cast<std::size_t>(j)].second)
                            : SlopeOver(task, worker, tile, piece, ray.LastT, t);
                    const bool failing = std::isnan(ray.LastF) || std::isnan(f);
                    bool found = false;
                    if (failing || !(ray.LastT >= pa) || !std::isfinite(slope.lo) ||
                        !std::isfinite(slope.hi)) {
                        found = search(i, ray.LastT, t);
                    } else if (!Cleared(ray.LastF, f, slope, t - ray.LastT)) {
                        found = verify(i, ray.LastT, t, slope);
                    }
                    if (found) {
                        ray.Done = true;
                        --searching;
                        continue;
                    }
                }
                ray.LastT = t;
                ray.LastF = f;
                ray.Window = 1;
                ray.Clear = t;
                ray.LastStep = t == ts ? j : -1;
                if (!std::isnan(f)) {
                    ray.FiniteT = t;
                    ray.FiniteF = f;
                    // From |f| at t, F falling toward 0 at the fastest rate
                    // the slope range for the rest of the piece allows, no
                    // zero comes before t + |f| / rate: the samples before
                    // that add nothing (the stretch to the next one is still
                    // checked as any other).
                    const TInterval ahead =
                        t == ts ? CellsSlope(task, worker, tile, piece,
                                             worker.StepCells[static_cast<std::size_t>(j)].first,
                                             SlopeCells - 1)
                                : SlopeOver(task, worker, tile, piece, t, pb);
                    const double toward = f > 0.0 ? -ahead.lo : ahead.hi;
                    if (!(toward > 0.0)) {
                        ray.Clear = std::isnan(toward) ? t : pb;
                    } else if (std::isfinite(toward)) {
                        ray.Clear = t + std::abs(f) / toward;
                    }
                }
            }
            // The rays still sampling, in order.
            int still = 0;
            for (int l = 0; l < sampling; ++l) {
                const int i = lanes[static_cast<std::size_t>(l)];
                const TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
                if (!ray.Done && !ray.Bracketed) {
                    lanes[static_cast<std::size_t>(still++)] = i;
                }
            }
            sampling = still;
        }
        // Runs of samples that end with this piece: the next sample of the
        // ray lies beyond a stretch where F keeps off 0.
        bool nextKnown = false;
        bool nextHeld = false;
        for (int l = 0; l < sampling; ++l) {
            const int i = lanes[static_cast<std::size_t>(l)];
            TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
            bool ends = ray.T1 <= pb || piece + 1 == SlabPieces;
            if (!ends) {
                if (!nextKnown) {
                    nextHeld = PieceHeld(task, worker, tile, piece + 1);
                    nextKnown = true;
                }
                ends = !nextHeld;
            }
            if (!ends) {
                continue;
            }
            endRun(ray);
        }
        // The rays with a change of sign, or a zero, narrowed together.
        int brackets = 0;
        for (int a = 0; a < activeCount; ++a) {
            const int i = active[static_cast<std::size_t>(a)];
            TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
            if (ray.Done || !ray.Bracketed) {
                continue;
            }
            if (ray.Fb == 0.0) {
                ray.Done = true;
                --searching;
                FinishHit(tile.Form, task.Params, eye, ray.D, ray.Tb, ray.Fa,
                          worker.Hits[static_cast<std::size_t>(i)], worker.Stats.Evaluations);
                continue;
            }
            lanes[static_cast<std::size_t>(brackets++)] = i;
        }
        if (brackets > 0) {
            NarrowBrackets(task, worker, tile, brackets);
            for (int a = 0; a < activeCount; ++a) {
                const int i = active[static_cast<std::size_t>(a)];
                TBatchRay& ray = worker.Rays[static_cast<std::size_t>(i)];
                if (!ray.Done && ray.Bracketed) {
                    ray.Done = true;
                    --searching;
                    FinishHit(tile.Form, task.Params, eye, ray.D, ray.Tm, ray.Near,
                              worker.Hits[static_cast<std::size_t>(i)], worker.Stats.Evaluations);
                }
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        worker.Hits[static_cast<std::size_t>(i)].Undefined =
            worker.Rays[static_cast<std::size_t>(i)].Undefined ||
            worker.Hits[static_cast<std::size_t>(i)].Undefined;
    }
}

void TTracedRenderer::TraceTile(const TTask& task, TWorker& worker, int index) {
    CullTile(task, worker, index);
    TTile& tile = tiles_[static_cast<std::size_t>(index)];
    const int c0 = (index % task.Columns) * TracedTilePixels;
    const int r0 = (index / task.Columns) * TracedTilePixels;
    const int c1 = std::min(c0 + TracedTilePixels, task.Width);
    const int r1 = std::min(r0 + TracedTilePixels, task.Height);
    int count = 0;
    if (!tile.Empty) {
        for (int r = r0; r < r1; ++r) {
            for (int c = c0; c < c1; ++c) {
                worker.Rays[static_cast<std::size_t>(count++)].D =
                    DirectionThrough(task.View, task.Inverse, c, r);
            }
        }
        worker.Stats.Rays += static_cast<std::size_t>(count);
        TraceBatch(task, worker, tile, count);
    }
    const TColor background = BackgroundColor;
    int n = 0;
    for (int r = r0; r < r1; ++r) {
        TPixelTrace* row =
            pixels_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(task.Width);
        for (int c = c0; c < c1; ++c) {
            TPixelTrace& pixel = row[c];
            pixel = {};
            pixel.Colour = background;
            if (tile.Empty) {
                continue;
            }
            const TRayHit& hit = worker.Hits[static_cast<std::size_t>(n++)];
            pixel.Undefined = hit.Undefined ? 1 : 0;
            if (hit.Hit) {
                pixel.Hit = 1;
                pixel.Side = hit.PositiveSide ? 1 : 0;
                pixel.Distance = static_cast<float>(hit.Distance);
                pixel.Colour = ShadeHit(hit, task.View);
                ++worker.Stats.HitPixels;
            }
        }
    }
}

void TTracedRenderer::SmoothTile(const TTask& task, TWorker& worker, int index) {
    TTile& tile = tiles_[static_cast<std::size_t>(index)];
    const int c0 = (index % task.Columns) * TracedTilePixels;
    const int r0 = (index / task.Columns) * TracedTilePixels;
    const int c1 = std::min(c0 + TracedTilePixels, task.Width);
    const int r1 = std::min(r0 + TracedTilePixels, task.Height);
    const int k = task.Factor;
    const auto jump = static_cast<float>(DepthJumpFraction * task.Clip.Diameter);
    const auto width = static_cast<std::size_t>(task.Width);
    // Whether two centre rays differ so that an edge of the surface passes
    // between them.
    const auto differ = [jump](const TPixelTrace& a, const TPixelTrace& b) {
        if (a.Hit != b.Hit) {
            return true;
        }
        return a.Hit != 0 && (a.Side != b.Side || std::abs(a.Distance - b.Distance) > jump);
    };
    const auto edgeAt = [&](int r, int c) {
        if (k <= 1 || tile.Empty) {
            return false;
        }
        const TPixelTrace* row = pixels_.data() + static_cast<std::size_t>(r) * width;
        const TPixelTrace& pixel = row[c];
        return (c > 0 && differ(pixel, row[c - 1])) ||
               (c + 1 < task.Width && differ(pixel, row[c + 1])) ||
               (r > 0 &&
                differ(pixel,
                       row[static_cast<std::ptrdiff_t>(c) - static_cast<std::ptrdiff_t>(width)])) ||
               (r + 1 < task.Height && differ(pixel, row[static_cast<std::size_t>(c) + width]));
    };
    // The k x k samples of every pixel of the tile on an edge, at the centres
    // of the k x k parts of the pixel, traced together.
    int count = 0;
    for (int r = r0; r < r1; ++r) {
        for (int c = c0; c < c1; ++c) {
            if (!edgeAt(r, c)) {
                continue;
            }
            for (int j = 0; j < k; ++j) {
                const double y = r + (j + 0.5) / k - 0.5;
                for (int i = 0; i < k; ++i) {
                    const double x = c + (i + 0.5) / k - 0.5;
                    worker.Rays[static_cast<std::size_t>(count++)].D =
                        DirectionThrough(task.View, task.Inverse, x, y);
                }
            }
        }
    }
    if (count > 0) {
        worker.Stats.Rays += static_cast<std::size_t>(count);
        TraceBatch(task, worker, tile, count);
    }
    int n = 0;
    for (int r = r0; r < r1; ++r) {
        std::uint8_t* out = task.Picture.RowToDraw(r);
        const TPixelTrace* row = pixels_.data() + static_cast<std::size_t>(r) * width;
        for (int c = c0; c < c1; ++c) {
            const TPixelTrace& pixel = row[c];
            const bool edge = edgeAt(r, c);
            if (pixel.Undefined != 0 && !edge) {
                ++worker.Stats.UndefinedPixels;
            }
            if (!edge) {
                PutPixel(out, c, pixel.Colour);
                continue;
            }
            // The samples averaged, each channel rounded half up.
            ++worker.Stats.SupersampledPixels;
            unsigned sum[3] = {0, 0, 0};
            bool undefined = pixel.Undefined != 0;
            for (int s = 0; s < k * k; ++s) {
                const TRayHit& hit = worker.Hits[static_cast<std::size_t>(n++)];
                undefined = undefined || hit.Undefined;
                const TColor colour = hit.Hit ? ShadeHit(hit, task.View) : BackgroundColor;
                sum[0] += colour.r;
                sum[1] += colour.g;
                sum[2] += colour.b;
            }
            if (undefined) {
                ++worker.Stats.UndefinedPixels;
            }
            const auto samples = static_cast<unsigned>(k * k);
            PutPixel(out, c,
                     {static_cast<std::uint8_t>((sum[0] + samples / 2) / samples),
                      static_cast<std::uint8_t>((sum[1] + samples / 2) / samples),
                      static_cast<std::uint8_t>((sum[2] + samples / 2) / samples)});
        }
    }
}

TTracedStats TTracedRenderer::Render(const TCompiledFormula& compiled,
                                     const TFormulaVariables& params, const TClip& clip,
                                     const TViewState& view, const TTracedOptions& options,
                                     TPicture& picture) {
    const int width = picture.Width();
    const int height = picture.Height();
    if (width <= 0 || height <= 0) {
        return {};
    }
    const int threads = TileThreads(options.Threads);
    static_assert(sizeof(TPixelTrace) + 3 <= TracedBytesPerPixel,
                  "the memory a traced picture is refused by holds its buffers");
    const int factor = options.Antialias >= MaxAntialias ? MaxAntialias
                       : options.Antialias >= 2          ? 2
                                                         : 1;
    pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const int columns = (width + TracedTilePixels - 1) / TracedTilePixels;
    const int rows = (height + TracedTilePixels - 1) / TracedTilePixels;
    const int tiles = columns * rows;
    if (tiles_.size() < static_cast<std::size_t>(tiles)) {
        tiles_.resize(static_cast<std::size_t>(tiles));
    }
    if (workers_.size() < static_cast<std::size_t>(threads)) {
        workers_.resize(static_cast<std::size_t>(threads));
    }
    // Room for every sample ray of a tile, and lanes for all of them.
    const auto tileRays =
        static_cast<std::size_t>(TracedTilePixels * TracedTilePixels * factor * factor);
    for (TWorker& worker : workers_) {
        worker.Stats = {};
        worker.BatchFor = nullptr;
        worker.Current = nullptr;
        worker.WholeBatch.reset();
        // The fine samples of a stretch between two samples take the last
        // lanes.
        for (std::vector<double>* lanes : {&worker.X, &worker.Y, &worker.Z, &worker.Values}) {
            lanes->resize(std::max(lanes->size(), tileRays + FineLanes));
        }
        worker.FineT.resize(FineLanes);
        worker.Lanes.resize(std::max(worker.Lanes.size(), tileRays));
        worker.Sampled.resize(std::max(worker.Sampled.size(), tileRays));
        worker.Active.resize(std::max(worker.Active.size(), tileRays));
        worker.Rays.resize(std::max(worker.Rays.size(), tileRays));
        worker.Hits.resize(std::max(worker.Hits.size(), tileRays));
    }
    const TTask task{compiled, params,  clip,   view,   PlaneInverse(view), Bounds(clip), width,
                     height,   columns, factor, picture};

    // Pass 1: every tile culled over its slab, then each pixel's centre ray.
    RunTiles(workers_, threads, tiles, [&](TWorker& worker, int n) { TraceTile(task, worker, n); });
    // Pass 2: the pixels written, those where an edge passes between centre
    // rays supersampled; each pixel reads only the centre rays, so the
    // picture does not depend on which thread took which tile.
    RunTiles(workers_, threads, tiles,
             [&](TWorker& worker, int n) { SmoothTile(task, worker, n); });

    // No shade reaches the marker colour: the red of the fill colour and the
    // blue of the other side's stay below 254 at the brightest, and their
    // means with the background's blue below 231.
    picture.Drew(BackgroundColor);
    TTracedStats stats;
    for (const TWorker& worker : workers_) {
        stats.Rays += worker.Stats.Rays;
        stats.HitPixels += worker.Stats.HitPixels;
        stats.SupersampledPixels += worker.Stats.SupersampledPixels;
        stats.UndefinedPixels += worker.Stats.UndefinedPixels;
        stats.Evaluations += worker.Stats.Evaluations;
    }
    return stats;
}

} // namespace zeroset
