#include "render/Traced.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "common/Vector.h"
#include "expr/FormulaEvaluator.h"
#include "expr/GradientEvaluator.h"
#include "render/Shaded.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace zeroset {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// A tile's slab is searched front to back in pieces no shorter than this part
// of its depth range, for the first piece where F may be 0: rays of the tile
// start there.
constexpr int SlabPieces = 64;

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
    double TouchLength = 0.0; // in units of t
    double CrossLength = 0.0;
    double HitLength = 0.0;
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
    const double margin = 0.5 * ray.HitLength;
    for (int steps = 0; tb - ta > ray.HitLength; ++steps) {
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
    double step = ray.CrossLength;
    bool passed = false; // the step before was passed
    bool probed = false; // the point a cross length past ta was tried
    while (ta < t1) {
        const double tb = std::min(ta + step, t1);
        const double length = tb - ta;
        if (!(length > 0.0)) {
            return false;
        }
        const double fb = ray.ValueAt(tb);
        if (length <= ray.CrossLength && (ChangesSign(fa, fb) || fb == 0.0)) {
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
        const bool shortest = length <= ray.TouchLength || !(tm > ta && tm < tb);
        if (shortest || (failing && length <= ray.CrossLength)) {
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
            const double tp = std::min(ta + ray.CrossLength, t1);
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
    const double length = std::sqrt(Dot(d, d));
    TRay ray{form,
             params,
             view.Eye,
             d,
             TouchFraction * clip.Diameter / length,
             CrossFraction * clip.Diameter / length,
             HitFraction * clip.Diameter / length};
    double t = 0.0;
    double near = NoValue;
    const bool found = March(ray, t0, t1, t, near);
    hit.Undefined = ray.Undefined;
    if (found) {
        hit.Hit = true;
        hit.T = t;
        hit.Distance = t * length;
        hit.ToEye = Unit(Scaled(d, -1.0));
        // The normal from the gradient, toward the eye; the side the eye
        // sees from the sign of F just before the hit, or from the gradient
        // where that sign is not known.
        const TVector3 p = PointAt(view.Eye, d, t);
        TFormulaVariables vars = params;
        vars.X = p.x;
        vars.Y = p.y;
        vars.Z = p.z;
        TGradient g;
        ++ray.Evaluations;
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
    evaluations += ray.Evaluations;
    return hit;
}

std::uint8_t Channel(std::uint8_t base, double intensity, double highlight) noexcept {
    return static_cast<std::uint8_t>(std::clamp(base * intensity + 255.0 * highlight, 0.0, 255.0) +
                                     0.5);
}

// Runs work(worker) on up to threads threads over tiles taken in turn by
// next, the calling thread working too; a thread that cannot be started
// leaves its tiles to the others. A stop request between tiles ends it with
// TJobStopped once every thread has ended; what work throws is thrown then.
template <class TWorker, class TWork>
void RunTiles(std::vector<TWorker>& workers, int threads, int tiles, const TWork& work) {
    threads = std::max(1, std::min(threads, tiles));
    std::atomic<int> next{0};
    std::atomic<bool> quit{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto run = [&](TWorker& worker) {
        try {
            for (int n = next++; n < tiles && !quit.load(std::memory_order_relaxed); n = next++) {
                if (StopRequested()) {
                    quit = true;
                    return;
                }
                work(worker, n);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
            quit = true;
        }
    };
    std::vector<std::thread> started;
    for (int n = 1; n < threads; ++n) {
        try {
            started.emplace_back(run, std::ref(workers[static_cast<std::size_t>(n)]));
        } catch (const std::system_error&) {
            break;
        }
    }
    run(workers[0]);
    for (std::thread& thread : started) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    ThrowIfStopRequested();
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

void TTracedRenderer::CullTile(const TTask& task, TWorker& worker, int index) {
    TTile& tile = tiles_[static_cast<std::size_t>(index)];
    tile.Empty = false;
    tile.Start = 0.0;
    const int c0 = (index % task.Columns) * TracedTilePixels;
    const int r0 = (index / task.Columns) * TracedTilePixels;
    const int c1 = std::min(c0 + TracedTilePixels, task.Width);
    const int r1 = std::min(r0 + TracedTilePixels, task.Height);
    // The rays of the tile, supersamples included, run between those through
    // its four outer corners: every point of theirs with a parameter in a
    // range lies in the hull of the corner rays' points at its two ends.
    TVector3 corners[4];
    int k = 0;
    for (const double row : {r0 - 0.5, r1 - 0.5}) {
        for (const double column : {c0 - 0.5, c1 - 0.5}) {
            corners[k++] = DirectionThrough(task.View, task.Inverse, column, row);
        }
    }
    // Along every ray the parameter is the depth in front of the eye over
    // the picture plane's depth, so the clip region's depths bound it.
    const TVector3& n = task.View.Normal;
    const double planeDepth = -Dot(corners[0], n);
    tile.Form.items.assign(task.Compiled.items.begin(), task.Compiled.items.end());
    if (!(planeDepth > 0.0) || !std::isfinite(planeDepth)) {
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
        return;
    }
    const double margin = SlabMargin * task.Clip.Diameter;
    // The slab between ta and tb within the clip region's box; false when
    // they do not meet.
    const auto slab = [&](double ta, double tb, TBox& box) {
        box = BoxOf(PointAt(task.View.Eye, corners[0], ta), PointAt(task.View.Eye, corners[0], tb));
        for (const TVector3& d : corners) {
            Include(box, PointAt(task.View.Eye, d, ta));
            Include(box, PointAt(task.View.Eye, d, tb));
        }
        return Intersect(box.x, bounds.x, margin) && Intersect(box.y, bounds.y, margin) &&
               Intersect(box.z, bounds.z, margin);
    };
    // Pieces of the slab, front to back: the first where F may be 0 starts
    // every ray of the tile.
    const double piece = (tHi - tLo) / SlabPieces;
    double start = tHi;
    for (int p = 0; p < SlabPieces; ++p) {
        const double ta = tLo + piece * p;
        const double tb = p + 1 == SlabPieces ? tHi : tLo + piece * (p + 1);
        TBox box;
        if (!slab(ta, tb, box)) {
            continue;
        }
        ++worker.Stats.Evaluations;
        const TRegionValue value = EvaluateInterval(task.Compiled, box, task.Params);
        if (!(value.value.lo > 0.0 || value.value.hi < 0.0)) {
            start = ta;
            break;
        }
    }
    if (start >= tHi) {
        tile.Empty = true;
        return;
    }
    tile.Start = start;
    // The form for what is left of the slab: the min and max it decides
    // there are taken out.
    TBox rest;
    if (slab(start, tHi, rest)) {
        ++worker.Stats.Evaluations;
        (void)SimplifyForRegion(task.Compiled, rest, task.Params, tile.Form, worker.Workspace);
    }
}

void TTracedRenderer::TraceTile(const TTask& task, TWorker& worker, int index) {
    CullTile(task, worker, index);
    const TTile& tile = tiles_[static_cast<std::size_t>(index)];
    const int c0 = (index % task.Columns) * TracedTilePixels;
    const int r0 = (index / task.Columns) * TracedTilePixels;
    const int c1 = std::min(c0 + TracedTilePixels, task.Width);
    const int r1 = std::min(r0 + TracedTilePixels, task.Height);
    const TColor background = BackgroundColor;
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
            const TVector3 d = DirectionThrough(task.View, task.Inverse, c, r);
            ++worker.Stats.Rays;
            const TRayHit hit = Trace(tile.Form, task.Params, task.Clip, task.View, d, tile.Start,
                                      worker.Stats.Evaluations);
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
    const TTile& tile = tiles_[static_cast<std::size_t>(index)];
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
    for (int r = r0; r < r1; ++r) {
        std::uint8_t* out = task.Picture.RowToDraw(r);
        const TPixelTrace* row = pixels_.data() + static_cast<std::size_t>(r) * width;
        for (int c = c0; c < c1; ++c) {
            const TPixelTrace& pixel = row[c];
            bool edge = false;
            if (k > 1 && !tile.Empty) {
                edge = (c > 0 && differ(pixel, row[c - 1])) ||
                       (c + 1 < task.Width && differ(pixel, row[c + 1])) ||
                       (r > 0 && differ(pixel, row[static_cast<std::ptrdiff_t>(c) -
                                                   static_cast<std::ptrdiff_t>(width)])) ||
                       (r + 1 < task.Height &&
                        differ(pixel, row[static_cast<std::size_t>(c) + width]));
            }
            if (pixel.Undefined != 0 && !edge) {
                ++worker.Stats.UndefinedPixels;
            }
            if (!edge) {
                PutPixel(out, c, pixel.Colour);
                continue;
            }
            // k x k samples at the centres of the k x k parts of the pixel,
            // averaged, each channel rounded half up.
            ++worker.Stats.SupersampledPixels;
            unsigned sum[3] = {0, 0, 0};
            bool undefined = pixel.Undefined != 0;
            for (int j = 0; j < k; ++j) {
                const double y = r + (j + 0.5) / k - 0.5;
                for (int i = 0; i < k; ++i) {
                    const double x = c + (i + 0.5) / k - 0.5;
                    const TVector3 d = DirectionThrough(task.View, task.Inverse, x, y);
                    ++worker.Stats.Rays;
                    const TRayHit hit = Trace(tile.Form, task.Params, task.Clip, task.View, d,
                                              tile.Start, worker.Stats.Evaluations);
                    undefined = undefined || hit.Undefined;
                    const TColor colour = hit.Hit ? ShadeHit(hit, task.View) : BackgroundColor;
                    sum[0] += colour.r;
                    sum[1] += colour.g;
                    sum[2] += colour.b;
                }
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
    int threads = options.Threads;
    if (threads <= 0) {
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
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
    for (TWorker& worker : workers_) {
        worker.Stats = {};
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
