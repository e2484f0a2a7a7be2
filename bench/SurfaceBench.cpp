// Sampling and extraction of the default formula over the default box:
//   FillSampleGrid at 101 nodal points (100 x 100 x 100 nodes), reported per node;
//   ExtractSurface and ExtractSurfaceReference side by side, reported per cell:
//   grids sampled at 30 and 71 nodal points (at 101 this surface needs more
//   triangles than the list holds), and a 101 x 101 x 101 grid without a
//   single sign change, where every cell is empty.
//   ./SurfaceBench --benchmark_repetitions=10 --benchmark_report_aggregates_only
#include "expr/FormulaCompiler.h"
#include "surface/ExtractSurface.h"
#include "surface/GridStep.h"
#include "surface/SampleGrid.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>

namespace {

using namespace zeroset;

constexpr const char* DefaultFormula =
    "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*(x*y+x*z+y*z)-9*"
    "(x^2+y^2+z^2)-9*(x+y+z)+1";

SurfaceParams DefaultJob(std::int32_t nodalPoints) {
    SurfaceParams params;
    params.Formula = DefaultFormula;
    params.DefX1 = params.DefY1 = params.DefZ1 = -1.0;
    params.DefX2 = params.DefY2 = params.DefZ2 = 1.0;
    params.NodalPoints = nodalPoints;
    return params;
}

// Compiles and samples a job into grid; false when any step fails.
bool Sample(const SurfaceParams& params, TSampleGrid& grid) {
    TCompiledFormula compiled;
    TFormulaVariables vars;
    return CompileFormula(params.Formula, compiled) == TFormulaError::None &&
           CheckSamplingLimits(params) == TSurfaceError::None &&
           FillSampleGrid(params, GridStep(params), compiled, vars, grid) == TFormulaError::None;
}

void BM_FillSampleGrid(benchmark::State& state) {
    const SurfaceParams params = DefaultJob(101);
    TCompiledFormula compiled;
    if (CompileFormula(params.Formula, compiled) != TFormulaError::None) {
        state.SkipWithError("formula does not compile");
        return;
    }
    const double h = GridStep(params);
    const auto ownGrid = std::make_unique<TSampleGrid>();
    TSampleGrid& grid = *ownGrid;
    TFormulaVariables vars;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FillSampleGrid(params, h, compiled, vars, grid));
        benchmark::ClobberMemory();
    }
    const double nodes = double(grid.Nx) * grid.Ny * grid.Nz;
    state.counters["nodes"] = nodes;
    // Seconds per node, printed with an SI prefix (n: nanoseconds).
    state.counters["per_node"] = benchmark::Counter(
        nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillSampleGrid)->Unit(benchmark::kMillisecond);

using TExtraction = TSurfaceError (*)(const TSampleGrid&, TTriangleList&, TExtractScratch&);

// The two extractions in one form; the plain one has no scratch.
TSurfaceError ExtractFast(const TSampleGrid& grid, TTriangleList& list, TExtractScratch& scratch) {
    return ExtractSurface(grid, list, scratch);
}
TSurfaceError ExtractPlain(const TSampleGrid& grid, TTriangleList& list, TExtractScratch&) {
    return ExtractSurfaceReference(grid, list);
}

// Times extract over grid and reports seconds per cell.
void TimeExtraction(benchmark::State& state, TExtraction extract, const TSampleGrid& grid) {
    const auto list = std::make_unique<TTriangleList>();
    TExtractScratch scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(extract(grid, *list, scratch));
        benchmark::ClobberMemory();
    }
    const double cells = double(grid.Nx - 1) * (grid.Ny - 1) * (grid.Nz - 1);
    state.counters["cells"] = cells;
    state.counters["triangles"] = list->Count();
    // Seconds per cell, printed with an SI prefix (n: nanoseconds).
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The default formula sampled at state.range(0) nodal points.
void BM_Extract(benchmark::State& state, TExtraction extract) {
    const auto ownGrid = std::make_unique<TSampleGrid>();
    TSampleGrid& grid = *ownGrid;
    if (!Sample(DefaultJob(static_cast<std::int32_t>(state.range(0))), grid)) {
        state.SkipWithError("the job does not sample");
        return;
    }
    TimeExtraction(state, extract, grid);
}
BENCHMARK_CAPTURE(BM_Extract, Fast, ExtractFast)->Arg(30)->Arg(71)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Extract, Reference, ExtractPlain)
    ->Arg(30)
    ->Arg(71)
    ->Unit(benchmark::kMicrosecond);

// The whole grid at -1: a million cells, none with a triangle.
void BM_ExtractEmpty(benchmark::State& state, TExtraction extract) {
    const auto ownGrid = std::make_unique<TSampleGrid>();
    TSampleGrid& grid = *ownGrid;
    grid.Nx = grid.Ny = grid.Nz = MaxNodesPerAxis;
    std::fill(grid.Data(), grid.Data() + TSampleGrid::NodeCount, -1.0);
    TimeExtraction(state, extract, grid);
}
BENCHMARK_CAPTURE(BM_ExtractEmpty, Fast, ExtractFast)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExtractEmpty, Reference, ExtractPlain)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
