// The traced picture on two threads, the figures a user would compare:
//   Traced/Default500     the panel's default surface at 500 x 500, the
//                         panel's view and window, the box as clip, 2 x 2
//                         samples along edges
//   Traced/BarthBall1024  Barth's sextic clipped to the ball, the gallery's
//                         view and window, 1024 x 1024, 4 x 4 samples along
//                         edges
// "rays" and "evaluations" (of F, at points and over boxes) are per picture.
// "Time" is wall-clock time, "CPU" that of all the process's threads
// together. Medians of the repetitions:
//   ./TracedBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "expr/FormulaCompiler.h"
#include "render/Picture.h"
#include "render/Traced.h"
#include "render/ViewTransform.h"

#include <benchmark/benchmark.h>

namespace {

using namespace zeroset;

struct TScene {
    const char* formula;
    double half; // the box is -half .. half along each axis
    TClipRegion clip;
    double window; // -window .. window both ways
    int size;
    int antialias;
};

constexpr TScene Default500{
    "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*(x*y+x*z+y*z)-"
    "9*(x^2+y^2+z^2)-9*(x+y+z)+1",
    1.0,
    TClipRegion::Box,
    1.5,
    500,
    2};

constexpr TScene BarthBall1024{
    "4*((3+sqrt(5))/2*x^2-y^2)*((3+sqrt(5))/2*y^2-z^2)*((3+sqrt(5))/2*z^2-x^2)-(2+sqrt(5))*(x^2+"
    "y^2+z^2-1)^2",
    1.2,
    TClipRegion::Sphere,
    2.0,
    1024,
    4};

void Trace(benchmark::State& state, const TScene& scene) {
    TCompiledFormula compiled;
    if (CompileFormula(scene.formula, compiled) != TFormulaError::None) {
        state.SkipWithError("the formula does not compile");
        return;
    }
    TViewState view;
    SetWindow(view, scene.size, scene.size, -scene.window, scene.window, -scene.window,
              scene.window);
    SetPerspective(view, 60.0, 25.0, 15.0);
    const double h = scene.half;
    const TClip clip = MakeClip({{-h, h}, {-h, h}, {-h, h}}, scene.clip);
    TPicture picture;
    picture.SetPicture(scene.size, scene.size);
    TTracedRenderer renderer;
    TTracedOptions options;
    options.Antialias = scene.antialias;
    options.Threads = 2;
    TTracedStats stats;
    for (auto _ : state) {
        stats = renderer.Render(compiled, TFormulaVariables{}, clip, view, options, picture);
        benchmark::DoNotOptimize(picture.Bytes());
    }
    state.counters["rays"] = static_cast<double>(stats.Rays);
    state.counters["evaluations"] = static_cast<double>(stats.Evaluations);
    state.counters["supersampled"] = static_cast<double>(stats.SupersampledPixels);
}

BENCHMARK_CAPTURE(Trace, Default500, Default500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(Trace, BarthBall1024, BarthBall1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
