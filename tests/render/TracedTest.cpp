// Traced pictures against a straightforward tracer of the test's own (dense
// steps along each ray, then halving), on a table of surfaces, clips and
// views; the side each pixel shows against the gradient; surfaces that only
// touch 0; pictures for any number of threads; supersampling only along
// edges; and the pixels whose rays meet points where F fails.
#include "render/Traced.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "expr/GradientEvaluator.h"
#include "render/ViewTransform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

struct TScene {
    const char* name;
    const char* formula;
    double half[3]; // the box is -half .. half along each axis
    TClipRegion clip;
    double alfa;
    double beta;
    double distance;
    double window; // the window is -window .. window both ways
    int size;      // pixels a side
    int steps;     // of the reference tracer along the clip region's span
};

void PrintTo(const TScene& scene, std::ostream* out) {
    *out << scene.name;
}

TBox BoxOf(const TScene& scene) {
    return {{-scene.half[0], scene.half[0]},
            {-scene.half[1], scene.half[1]},
            {-scene.half[2], scene.half[2]}};
}

TViewState ViewOf(const TScene& scene) {
    TViewState view;
    SetWindow(view, scene.size, scene.size, -scene.window, scene.window, -scene.window,
              scene.window);
    SetPerspective(view, scene.alfa, scene.beta, scene.distance);
    return view;
}

TCompiledFormula Compiled(const char* formula) {
    TCompiledFormula compiled;
    EXPECT_EQ(CompileFormula(formula, compiled), TFormulaError::None) << formula;
    return compiled;
}

// F at p, or NaN where it fails.
double ValueAt(const TCompiledFormula& compiled, TVector3 p) {
    TFormulaVariables vars;
    vars.X = p.x;
    vars.Y = p.y;
    vars.Z = p.z;
    TFormulaError error = TFormulaError::None;
    try {
        const double value = EvaluateFormula(compiled, vars, error);
        return error == TFormulaError::None ? value : std::nan("");
    } catch (const TArithmeticFault&) {
        return std::nan("");
    }
}

TVector3 Along(TVector3 eye, TVector3 d, double t) {
    return {eye.x + t * d.x, eye.y + t * d.y, eye.z + t * d.z};
}

// What the reference tracer found on one ray.
struct TReferenceHit {
    bool hit = false;
    TVector3 at;
    TVector3 direction;
};

// The reference: the ray through the plane point u U + v V (U and V the
// basis' rows of u and v entries, a unit square up to rounding), sampled at
// scene.steps even steps across the ball that holds the box; the first two
// neighbouring samples inside the clip region with opposite signs are
// halved down to the crossing.
TReferenceHit ReferenceTrace(const TCompiledFormula& compiled, const TScene& scene,
                             const TViewState& view, int column, int row) {
    const double u = (column - view.OriginX) / view.ScaleX;
    const double v = (view.OriginY - row) / view.ScaleY;
    const TBasis& b = view.Basis;
    const TVector3 q{u * b.x.u + v * b.x.v, u * b.y.u + v * b.y.v, u * b.z.u + v * b.z.v};
    const TVector3 eye = view.Eye;
    const TVector3 d{q.x - eye.x, q.y - eye.y, q.z - eye.z};
    TReferenceHit result;
    result.direction = d;
    const double shortest = 2.0 * std::min({scene.half[0], scene.half[1], scene.half[2]});
    const auto inside = [&](TVector3 p) {
        if (scene.clip == TClipRegion::Sphere) {
            return p.x * p.x + p.y * p.y + p.z * p.z <= 0.25 * shortest * shortest;
        }
        return std::abs(p.x) <= scene.half[0] && std::abs(p.y) <= scene.half[1] &&
               std::abs(p.z) <= scene.half[2];
    };
    // The span of t over the ball about the origin through the box's corners.
    const double radius = std::sqrt(scene.half[0] * scene.half[0] + scene.half[1] * scene.half[1] +
                                    scene.half[2] * scene.half[2]);
    const double dd = d.x * d.x + d.y * d.y + d.z * d.z;
    const double ed = eye.x * d.x + eye.y * d.y + eye.z * d.z;
    const double ee = eye.x * eye.x + eye.y * eye.y + eye.z * eye.z;
    const double disc = ed * ed - dd * (ee - radius * radius);
    if (disc < 0.0) {
        return result;
    }
    const double tNear = std::max(0.0, (-ed - std::sqrt(disc)) / dd);
    const double tFar = (-ed + std::sqrt(disc)) / dd;
    double previousT = 0.0;
    double previous = std::nan("");
    for (int i = 0; i <= scene.steps; ++i) {
        const double t = tNear + (tFar - tNear) * i / scene.steps;
        const TVector3 p = Along(eye, d, t);
        if (!inside(p)) {
            previous = std::nan("");
            continue;
        }
        const double value = ValueAt(compiled, p);
        if (value == 0.0 || (value < 0.0 && previous > 0.0) || (value > 0.0 && previous < 0.0)) {
            double lo = previousT;
            double hi = t;
            double fLo = previous;
            for (int n = 0; n < 60 && value != 0.0; ++n) {
                const double mid = 0.5 * (lo + hi);
                const double fMid = ValueAt(compiled, Along(eye, d, mid));
                if ((fMid < 0.0) == (fLo < 0.0)) {
                    lo = mid;
                    fLo = fMid;
                } else {
                    hi = mid;
                }
            }
            result.hit = true;
            result.at = Along(eye, d, value == 0.0 ? t : 0.5 * (lo + hi));
            return result;
        }
        previousT = t;
        previous = value;
    }
    return result;
}

bool IsBackground(const std::uint8_t* row, int x) {
    return row[3 * x] == BackgroundColor.b && row[3 * x + 1] == BackgroundColor.g &&
           row[3 * x + 2] == BackgroundColor.r;
}

TPicture Render(const TCompiledFormula& compiled, const TScene& scene, int antialias, int threads,
                TTracedStats* stats = nullptr) {
    TPicture picture;
    picture.SetPicture(scene.size, scene.size);
    TTracedRenderer renderer;
    TTracedOptions options;
    options.Antialias = antialias;
    options.Threads = threads;
    const TTracedStats made =
        renderer.Render(compiled, TFormulaVariables{}, MakeClip(BoxOf(scene), scene.clip),
                        ViewOf(scene), options, picture);
    if (stats != nullptr) {
        *stats = made;
    }
    return picture;
}

const TScene Scenes[] = {
    {"sphere", "x^2+y^2+z^2-0.64", {1, 1, 1}, TClipRegion::Box, 60, 25, 15, 1.5, 48, 1500},
    {"torus",
     "(x^2+y^2+z^2+0.65^2-0.3^2)^2-4*0.65^2*(x^2+y^2)",
     {1, 1, 0.4},
     TClipRegion::Box,
     60,
     35,
     15,
     1.5,
     48,
     1500},
    {"default",
     "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*x*y*z+126*(x*y+x*z+y*z)-"
     "9*(x^2+y^2+z^2)-9*(x+y+z)+1",
     {1, 1, 1},
     TClipRegion::Box,
     60,
     25,
     15,
     1.5,
     48,
     1500},
    {"gyroid in a ball",
     "sin(x)*cos(y)+sin(y)*cos(z)+sin(z)*cos(x)",
     {3.1416, 3.1416, 3.1416},
     TClipRegion::Sphere,
     60,
     25,
     30,
     6,
     48,
     1500},
    {"cayley",
     "4*(x^2+y^2+z^2)+16*x*y*z-1",
     {1.5, 1.5, 1.5},
     TClipRegion::Box,
     30,
     25,
     15,
     2.7,
     48,
     1500},
    {"barth in a ball",
     "4*((3+sqrt(5))/2*x^2-y^2)*((3+sqrt(5))/2*y^2-z^2)*((3+sqrt(5))/2*z^2-x^2)-(2+sqrt(5))*(x^"
     "2+y^2+z^2-1)^2",
     {1.2, 1.2, 1.2},
     TClipRegion::Sphere,
     60,
     25,
     15,
     2,
     48,
     1500},
    {"thin shell",
     "abs(x^2+y^2+z^2-0.25)-0.0001",
     {0.6, 0.6, 0.6},
     TClipRegion::Box,
     60,
     25,
     15,
     0.9,
     32,
     24000},
    {"eye inside the box",
     "x^2+y^2+z^2-1",
     {3, 3, 3},
     TClipRegion::Box,
     40,
     30,
     2.5,
     1.5,
     40,
     3000},
};

class TracedScene : public ::testing::TestWithParam<TScene> {};

// Hit or miss as the reference finds it on at least 99.9 % of the pixels,
// and the side each hit pixel shows (the blue of the fill colour above its
// red, the orange's red above its blue) is the one the gradient at the
// reference's crossing turns toward the eye.
TEST_P(TracedScene, AgreesWithDenseStepsOnHitsAndOnTheSideSeen) {
    const TScene& scene = GetParam();
    const TCompiledFormula compiled = Compiled(scene.formula);
    TTracedStats stats;
    const TPicture picture = Render(compiled, scene, 1, 2, &stats);
    const TViewState view = ViewOf(scene);
    int hits = 0;
    int differ = 0;
    int wrongSide = 0;
    for (int r = 0; r < scene.size; ++r) {
        const std::uint8_t* row = picture.Row(r);
        for (int c = 0; c < scene.size; ++c) {
            const TReferenceHit reference = ReferenceTrace(compiled, scene, view, c, r);
            const bool hit = !IsBackground(row, c);
            hits += hit ? 1 : 0;
            if (hit != reference.hit) {
                ++differ;
                continue;
            }
            if (!hit) {
                continue;
            }
            TFormulaVariables vars;
            vars.X = reference.at.x;
            vars.Y = reference.at.y;
            vars.Z = reference.at.z;
            TFormulaError error = TFormulaError::None;
            const TGradient g = EvaluateGradient(compiled, vars, error);
            const TVector3& d = reference.direction;
            const double along = g.dx * d.x + g.dy * d.y + g.dz * d.z;
            const double size = std::sqrt(g.dx * g.dx + g.dy * g.dy + g.dz * g.dz) *
                                std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (std::abs(along) < 1e-3 * size) {
                continue; // grazing: the side is not well defined
            }
            const bool positiveSide = row[3 * c] > row[3 * c + 2]; // blue above red
            wrongSide += positiveSide == (along < 0.0) ? 0 : 1;
        }
    }
    const int pixels = scene.size * scene.size;
    EXPECT_GT(hits, pixels / 50) << "too little of the surface in view to test anything";
    EXPECT_LT(hits, pixels);
    EXPECT_LE(differ * 1000, pixels) << differ << " pixels differ";
    EXPECT_LE(wrongSide * 1000, pixels) << wrongSide << " pixels show the wrong side";
    EXPECT_EQ(stats.HitPixels, static_cast<std::size_t>(hits));
}

INSTANTIATE_TEST_SUITE_P(Scenes, TracedScene, ::testing::ValuesIn(Scenes),
                         [](const ::testing::TestParamInfo<TScene>& scene) {
                             std::string name;
                             for (const char* c = scene.param.name; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c)) != 0) {
                                     name += *c;
                                 }
                             }
                             return name;
                         });

// The pixels whose centre lies where a picture shows the surface.
std::vector<bool> Covered(const TPicture& picture) {
    std::vector<bool> mask;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            mask.push_back(!IsBackground(picture.Row(y), x));
        }
    }
    return mask;
}

// Whether pixel (x, y) of mask has a neighbour (of the eight) that differs
// from it: the pixel lies on the outline.
bool OnOutline(const std::vector<bool>& mask, int size, int x, int y) {
    const bool here = mask[static_cast<std::size_t>(y * size + x)];
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < size && ny < size &&
                mask[static_cast<std::size_t>(ny * size + nx)] != here) {
                return true;
            }
        }
    }
    return false;
}

// F = (r^2 - 1/4)^2 never changes sign: only the intervals find where it
// touches 0, and they must find all of the sphere of radius 1/2, both
// clips.
TEST(Traced, ATouchingZeroCoversTheSphereItTouchesToWithinAPixelOfItsOutline) {
    for (const TClipRegion clip : {TClipRegion::Box, TClipRegion::Sphere}) {
        const TScene sphere{"sphere", "x^2+y^2+z^2-0.25", {1, 1, 1}, clip, 60, 25, 15, 0.8, 64, 0};
        TScene touching = sphere;
        touching.formula = "(x^2+y^2+z^2-0.25)^2";
        TTracedStats stats;
        const std::vector<bool> a = Covered(Render(Compiled(sphere.formula), sphere, 1, 2));
        const std::vector<bool> b =
            Covered(Render(Compiled(touching.formula), touching, 1, 2, &stats));
        int far = 0;
        for (int y = 0; y < sphere.size; ++y) {
            for (int x = 0; x < sphere.size; ++x) {
                const auto n = static_cast<std::size_t>(y * sphere.size + x);
                far += a[n] != b[n] && !OnOutline(a, sphere.size, x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(far, 0);
        EXPECT_GT(stats.HitPixels, 1000U);
    }
}

// A picture traced on 1, 2 or 3 threads is the same to the byte, with the
// same figures.
TEST(Traced, IsTheSameForAnyNumberOfThreads) {
    const TScene scene = Scenes[5]; // Barth's sextic in a ball
    const TCompiledFormula compiled = Compiled(scene.formula);
    TTracedStats one;
    const TPicture reference = Render(compiled, scene, 2, 1, &one);
    EXPECT_GT(one.SupersampledPixels, 0U);
    for (const int threads : {2, 3}) {
        TTracedStats stats;
        const TPicture picture = Render(compiled, scene, 2, threads, &stats);
        EXPECT_EQ(
            std::vector<std::uint8_t>(picture.Bytes(), picture.Bytes() + picture.ByteCount()),
            std::vector<std::uint8_t>(reference.Bytes(), reference.Bytes() + reference.ByteCount()))
            << threads << " threads";
        EXPECT_EQ(stats.Rays, one.Rays);
        EXPECT_EQ(stats.Evaluations, one.Evaluations);
        EXPECT_EQ(stats.SupersampledPixels, one.SupersampledPixels);
    }
}

// Whether two colours differ by at most one in every channel.
bool Near(const std::uint8_t* pixel, TColor colour) {
    return std::abs(pixel[0] - colour.b) <= 1 && std::abs(pixel[1] - colour.g) <= 1 &&
           std::abs(pixel[2] - colour.r) <= 1;
}

// Without antialiasing every pixel is the background or the shade of its
// centre's ray, traced alone; with it, the pixels along the outline mix
// their samples, and only those are traced more than once.
TEST(Traced, SupersamplesOnlyAlongEdgesAndNotAtAll) {
    const TScene scene = Scenes[1]; // the torus: an outline and a rim over itself
    const TCompiledFormula compiled = Compiled(scene.formula);
    const TViewState view = ViewOf(scene);
    const TClip clip = MakeClip(BoxOf(scene), scene.clip);
    TTracedStats flatStats;
    const TPicture flat = Render(compiled, scene, 1, 2, &flatStats);
    EXPECT_EQ(flatStats.SupersampledPixels, 0U);
    for (int r = 0; r < scene.size; ++r) {
        for (int c = 0; c < scene.size; ++c) {
            const TRayHit hit = TTracedRenderer::TraceRay(compiled, {}, clip, view, c, r);
            const TColor expected = hit.Hit ? ShadeHit(hit, view) : BackgroundColor;
            EXPECT_TRUE(Near(flat.Row(r) + 3 * c, expected)) << c << ", " << r;
        }
    }
    for (const int antialias : {2, 4}) {
        TTracedStats stats;
        const TPicture smooth = Render(compiled, scene, antialias, 2, &stats);
        int changed = 0;
        for (int r = 0; r < scene.size; ++r) {
            for (int c = 0; c < scene.size; ++c) {
                const std::uint8_t* pixel = smooth.Row(r) + 3 * c;
                const std::uint8_t* before = flat.Row(r) + 3 * c;
                changed +=
                    pixel[0] != before[0] || pixel[1] != before[1] || pixel[2] != before[2] ? 1 : 0;
            }
        }
        EXPECT_GT(changed, 0) << antialias;
        EXPECT_GT(stats.SupersampledPixels, 0U) << antialias;
        EXPECT_LE(static_cast<std::size_t>(changed), stats.SupersampledPixels) << antialias;
        EXPECT_EQ(stats.Rays, flatStats.Rays + stats.SupersampledPixels *
                                                   static_cast<std::size_t>(antialias * antialias))
            << antialias;
    }
}

// Pixels whose rays meet points where F fails are counted, and such points
// are never taken for the surface: sqrt(x) - 1/2 fails for x < 0 and is 0
// on the plane x = 1/4 only.
TEST(Traced, CountsPixelsWhoseRaysMeetPointsWhereFFails) {
    struct TCase {
        const char* formula;
        bool fails;
    };
    const TCase cases[] = {{"x^2+y^2+z^2-0.64", false}, {"sqrt(x)-0.5", true}};
    for (const TCase& c : cases) {
        TScene scene = Scenes[0];
        scene.formula = c.formula;
        const TCompiledFormula compiled = Compiled(c.formula);
        TTracedStats stats;
        (void)Render(compiled, scene, 1, 2, &stats);
        EXPECT_GT(stats.HitPixels, 0U) << c.formula;
        EXPECT_EQ(stats.UndefinedPixels > 0, c.fails) << c.formula;
        const TViewState view = ViewOf(scene);
        const TClip clip = MakeClip(BoxOf(scene), scene.clip);
        for (int r = 0; r < scene.size; r += 3) {
            for (int col = 0; col < scene.size; col += 3) {
                const TRayHit hit = TTracedRenderer::TraceRay(compiled, {}, clip, view, col, r);
                if (hit.Hit) {
                    const TVector3 d = RayDirection(view, col, r);
                    const double value = ValueAt(compiled, Along(view.Eye, d, hit.T));
                    EXPECT_LT(std::abs(value), 1e-6) << c.formula << " at " << col << ", " << r;
                }
            }
        }
    }
}

// A slab a five-thousandth of the box thick, lying between two planes of
// nodes of a 2001-node grid: F > 0 at every node, so no mesh on that grid
// has a triangle of it, while every ray that crosses it finds it.
TEST(Traced, DrawsASurfaceThinnerThanAnyGridCell) {
    TScene scene = Scenes[0];
    scene.formula = "abs(x-0.0003)-0.0002";
    const TCompiledFormula compiled = Compiled(scene.formula);
    for (int i = 0; i <= 2000; ++i) {
        const double x = -1.0 + i * (2.0 / 2000.0);
        ASSERT_GT(ValueAt(compiled, {x, 0.0, 0.0}), 0.0) << x;
    }
    TTracedStats stats;
    (void)Render(compiled, scene, 1, 2, &stats);
    // The plane x = 0.0003 crosses the box's middle: a broad band of the
    // picture.
    EXPECT_GT(stats.HitPixels, static_cast<std::size_t>(scene.size * scene.size / 10));
    const TViewState view = ViewOf(scene);
    const TClip clip = MakeClip(BoxOf(scene), scene.clip);
    const TRayHit hit = TTracedRenderer::TraceRay(compiled, {}, clip, view, 24, 24);
    ASSERT_TRUE(hit.Hit);
    const TVector3 at = Along(view.Eye, RayDirection(view, 24, 24), hit.T);
    EXPECT_NEAR(at.x, 0.0003, 0.00021);
}

// A notch of F = v + 2 (v one of x, y, z), narrower than the steps at which
// rays are sampled, where F dips below 0 and back: F crosses 0 twice between
// two samples, and |F| at the samples falls or rises steadily through it, so
// that no sample shows a low near the notch. Only a bound on how fast F can
// change between samples finds it; every ray that crosses the plane v = c
// well inside the clip region must show it, and no other ray may.
TEST(Traced, FindsAThinPartBetweenTwoSamplesThatShowNoLow) {
    struct TNotch {
        const char* formula;
        int axis; // of v: 0 x, 1 y, 2 z
        double at;
        TClipRegion clip;
    };
    const TNotch notches[] = {
        {"z+2-3*max(0;1-abs(z-0.1)/0.0001)", 2, 0.1, TClipRegion::Box},
        {"x+2-3*max(0;1-abs(x+0.27)/0.0001)", 0, -0.27, TClipRegion::Box},
        {"y+2-3*max(0;1-abs(y-0.33)/0.0001)", 1, 0.33, TClipRegion::Sphere},
    };
    constexpr double Margin = 0.02;
    for (const TNotch& notch : notches) {
        TScene scene = Scenes[0];
        scene.formula = notch.formula;
        scene.clip = notch.clip;
        const TCompiledFormula compiled = Compiled(notch.formula);
        const TPicture picture = Render(compiled, scene, 1, 2);
        const TViewState view = ViewOf(scene);
        int missed = 0;
        int extra = 0;
        int crossing = 0;
        for (int r = 0; r < scene.size; ++r) {
            for (int c = 0; c < scene.size; ++c) {
                const TVector3 d = RayDirection(view, c, r);
                const double eye[3] = {view.Eye.x, view.Eye.y, view.Eye.z};
                const double along[3] = {d.x, d.y, d.z};
                const double t = (notch.at - eye[notch.axis]) / along[notch.axis];
                const TVector3 p = Along(view.Eye, d, t);
                // How far inside the clip region the ray meets the plane.
                const double inside =
                    notch.clip == TClipRegion::Box
                        ? 1.0 - std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)})
                        : 1.0 - std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
                const bool hit = !IsBackground(picture.Row(r), c);
                if (t > 0.0 && inside > Margin) {
                    ++crossing;
                    missed += hit ? 0 : 1;
                } else if (!(t > 0.0) || inside < -Margin) {
                    extra += hit ? 1 : 0;
                }
            }
        }
        EXPECT_GT(crossing, scene.size * scene.size / 8) << notch.formula;
        EXPECT_EQ(missed, 0) << notch.formula << ": " << missed << " of " << crossing;
        EXPECT_EQ(extra, 0) << notch.formula;
    }
}

// The ray through a pixel's centre meets the picture plane at the point the
// classic mapping puts on that very centre.
TEST(Traced, RaysPassThroughThePlanePointOfTheirPixelsCentre) {
    TViewState view;
    SetWindow(view, 70, 40, -1.3, 1.6, -0.7, 0.9);
    SetPerspective(view, 130, 70, 9);
    for (const double column : {0.0, 13.0, 69.0, 34.5}) {
        for (const double row : {0.0, 21.0, 39.0, 7.25}) {
            const TVector3 d = RayDirection(view, column, row);
            const TVector3 q{view.Eye.x + d.x, view.Eye.y + d.y, view.Eye.z + d.z};
            const TPicturePoint at = PicturePointOf(view, q);
            EXPECT_NEAR(at.Column, column, 1e-9);
            EXPECT_NEAR(at.Row, row, 1e-9);
            EXPECT_NEAR(q.x * view.Normal.x + q.y * view.Normal.y + q.z * view.Normal.z, 0.0,
                        1e-12);
        }
    }
}

} // namespace
} // namespace zeroset
