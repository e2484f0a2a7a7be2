// The classic picture painted far to near against the extraction's own
// order: the same triangles and the same drawing path, only their order
// differs, so the drawing pass per triangle should cost the same. Side by
// side, per triangle, for the default surface at 30 and 71 nodal points
// (6,130 and 33,928 triangles), seen from the default angle (where the two
// orders agree) and from 240 degrees round (where they differ); and the two
// extractions per cell.
//   ./OrderBench --benchmark_repetitions=10 --benchmark_report_aggregates_only
#include "expr/FormulaCompiler.h"
#include "render/Picture.h"
#include "render/SpaceDrawing.h"
#include "render/ViewTransform.h"
#include "surface/ExtractSurface.h"
#include "surface/GridStep.h"
#include "surface/SampleGrid.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace zeroset;

constexpr const char* DefaultFormula =
    "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*(x*y+x*z+y*z)-9*"
    "(x^2+y^2+z^2)-9*(x+y+z)+1";

// The default job at nodalPoints seen from alfa degrees round: its grid, its
// view and picture, and its triangles in space in either order.
struct TOrderScene {
    SurfaceParams params;
    double h = 0.0;
    std::unique_ptr<TSampleGrid> grid = std::make_unique<TSampleGrid>();
    TViewState view;
    TPicture picture;
    std::vector<TTriangle> classic;
    std::vector<TTriangle> depth;
    bool ok = false;

    TOrderScene(int nodalPoints, double alfa) {
        params.Formula = DefaultFormula;
        params.DefX1 = params.DefY1 = params.DefZ1 = -1.0;
        params.DefX2 = params.DefY2 = params.DefZ2 = 1.0;
        params.NodalPoints = nodalPoints;
        h = GridStep(params);
        TCompiledFormula compiled;
        TFormulaVariables vars;
        if (CompileFormula(params.Formula, compiled) != TFormulaError::None ||
            FillSampleGrid(params, h, compiled, vars, *grid) != TFormulaError::None) {
            return;
        }
        picture.SetPicture(PictureWidth, PictureHeight);
        ClearPicture(picture, BackgroundColor);
        SetWindow(view, PictureWidth, PictureHeight, -1.5, 1.5, -1.5, 1.5);
        SetPerspective(view, alfa, 25.0, 15.0);
        TTriangleList list;
        TExtractScratch scratch;
        ok = ExtractSurface(*grid, list, scratch) == TSurfaceError::None;
        classic = ToSpace(list);
        ok = ok && ExtractSurfaceFarToNear(*grid, list, GridEye(), scratch) == TSurfaceError::None;
        depth = ToSpace(list);
    }

    TVector3 GridEye() const {
        return {(view.Eye.x - params.DefX1) / h, (view.Eye.y - params.DefY1) / h,
                (view.Eye.z - params.DefZ1) / h};
    }

    std::vector<TTriangle> ToSpace(const TTriangleList& list) const {
        std::vector<TTriangle> triangles;
        const auto space = [this](TVector3 g) {
            return TVector3{h * g.x + params.DefX1, h * g.y + params.DefY1, h * g.z + params.DefZ1};
        };
        for (const TTriangle& t : list) {
            triangles.push_back({space(t.P1), space(t.P2), space(t.P3)});
        }
        return triangles;
    }
};

// Seconds per triangle, shown as "per_triangle".
void CountTriangles(benchmark::State& state, std::size_t count) {
    state.counters["triangles"] = static_cast<double>(count);
    state.counters["per_triangle"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One whole drawing pass per iteration, as the job paints: DrawSurfaceTriangle3D.
void TimeDrawing(benchmark::State& state, bool depth) {
    TOrderScene scene(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
    if (!scene.ok) {
        state.SkipWithError("the default job did not extract");
        return;
    }
    const std::vector<TTriangle>& triangles = depth ? scene.depth : scene.classic;
    for (auto _ : state) {
        for (const TTriangle& t : triangles) {
            DrawSurfaceTriangle3D(scene.picture, scene.view, t.P1, t.P2, t.P3, FillColor,
                                  EdgeColor);
        }
        benchmark::DoNotOptimize(scene.picture.Bytes());
        benchmark::ClobberMemory();
    }
    CountTriangles(state, triangles.size());
}

void BM_DrawClassicOrder(benchmark::State& state) {
    TimeDrawing(state, false);
}
void BM_DrawDepthOrder(benchmark::State& state) {
    TimeDrawing(state, true);
}
// Arguments: nodal points, horizontal angle.
BENCHMARK(BM_DrawClassicOrder)
    ->Args({30, 60})
    ->Args({30, 240})
    ->Args({71, 240})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawDepthOrder)
    ->Args({30, 60})
    ->Args({30, 240})
    ->Args({71, 240})
    ->Unit(benchmark::kMicrosecond);

// The extractions, per cell.
void TimeExtraction(benchmark::State& state, bool depth) {
    TOrderScene scene(static_cast<int>(state.range(0)), 240.0);
    if (!scene.ok) {
        state.SkipWithError("the default job did not extract");
        return;
    }
    const TVector3 eye = scene.GridEye();
    TTriangleList list;
    TExtractScratch scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(depth ? ExtractSurfaceFarToNear(*scene.grid, list, eye, scratch)
                                       : ExtractSurface(*scene.grid, list, scratch));
        benchmark::ClobberMemory();
    }
    const double cells =
        double(scene.grid->Nx - 1) * double(scene.grid->Ny - 1) * double(scene.grid->Nz - 1);
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ExtractClassicOrder(benchmark::State& state) {
    TimeExtraction(state, false);
}
void BM_ExtractFarToNear(benchmark::State& state) {
    TimeExtraction(state, true);
}
BENCHMARK(BM_ExtractClassicOrder)->Arg(30)->Arg(71)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtractFarToNear)->Arg(30)->Arg(71)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
