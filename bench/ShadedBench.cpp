// The shaded picture, 500 x 500 with 2 x 2 samples per pixel, the panel's
// view and window:
//   ShadedDraw/Sphere101    x^2+y^2+z^2-0.25 at 101 nodal points: the drawing
//                           alone, the mesh built once beforehand
//   ShadedJob/Sphere101     the same as a whole job: fields read, formula
//                           compiled, mesh sampled and extracted, drawn
//   ShadedDraw/Default501   the panel's default formula at 501 nodal points:
//                           the drawing alone
// "threads" is the renderer's: 1, or 0 for one per core. "triangles" counts
// the mesh's triangles; "per_triangle" follows the time. "Time" is wall-clock
// time, "CPU" that of all the process's threads together.
// Medians of the repetitions:
//   ./ShadedBench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include "app/ShadedJob.h"
#include "app/View3D.h"
#include "bench/SamplingBench.h"
#include "expr/FormulaCompiler.h"
#include "render/Shaded.h"
#include "render/ViewTransform.h"
#include "surface/Mesh.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

namespace {

using namespace zeroset;

constexpr const char* SphereFormula = "x^2+y^2+z^2-0.25";

TPictureOptions Shaded() {
    TPictureOptions options;
    options.Style = TPictureStyle::Shaded;
    options.Antialias = 2;
    return options;
}

void DrawOnly(benchmark::State& state, const char* formula, int nodalPoints) {
    SurfaceParams params = bench::DefaultJob();
    params.Formula = formula;
    params.NodalPoints = nodalPoints;
    TCompiledFormula compiled;
    if (CompileFormula(params.Formula, compiled) != TFormulaError::None) {
        state.SkipWithError("the formula does not compile");
        return;
    }
    TMesh mesh;
    if (BuildMesh(params, compiled, TMeshOptions{}, mesh).error != TMeshError::None) {
        state.SkipWithError("no mesh");
        return;
    }
    // The panel's window and view.
    TViewState view;
    SetWindow(view, PictureWidth, PictureHeight, -1.5, 1.5, -1.5, 1.5);
    SetPerspective(view, 60.0, 25.0, 15.0);
    TPicture picture;
    picture.SetPicture(PictureWidth, PictureHeight);
    TShadedRenderer renderer(static_cast<int>(state.range(0)));
    const TPictureOptions options = Shaded();
    for (auto _ : state) {
        const TShadedStats stats =
            renderer.Draw(mesh.vertices, mesh.triangles, view, options, picture);
        benchmark::DoNotOptimize(stats);
        benchmark::DoNotOptimize(picture.Bytes());
    }
    const auto triangles = static_cast<double>(mesh.triangles.size());
    state.counters["triangles"] = triangles;
    state.counters["per_triangle"] = benchmark::Counter(
        triangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ShadedDrawSphere101(benchmark::State& state) {
    DrawOnly(state, SphereFormula, 101);
}

void ShadedDrawDefault501(benchmark::State& state) {
    DrawOnly(state, bench::DefaultFormula, 501);
}

void ShadedJobSphere101(benchmark::State& state) {
    TFieldTexts texts;
    texts.EditRov = SphereFormula;
    texts.EditNodalPoints = "101";
    TView3D view;
    const TJobHooks hooks{
        .ShowView = [] {},
        .Repaint = [](int) { return true; },
        .Report = [](const TJobMessage&) {},
        .Save = [](const TPicture&) { return TSaveFailure(); },
    };
    for (auto _ : state) {
        if (RunShadedJob(texts, Shaded(), view, hooks, "bench") != TJobOutcome::Saved) {
            state.SkipWithError("the job failed");
            return;
        }
        benchmark::DoNotOptimize(view.Picture.Bytes());
    }
}

// The drawings on one thread and on one per core (0).
BENCHMARK(ShadedDrawSphere101)
    ->Name("ShadedDraw/Sphere101")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ShadedJobSphere101)
    ->Name("ShadedJob/Sphere101")
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ShadedDrawDefault501)
    ->Name("ShadedDraw/Default501")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
