// Evaluating formulas over regions.
//
//   ./RegionBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// BM_IntervalDefault: EvaluateInterval of the panel's default formula over the
// boxes of one layer of the default grid (29 cells a side over -1..1); the
// "per_box" counter is the CPU time of one box.
// BM_ShapeTape*: the 8,000-item shape drawing of tests/support/ShapeTape.h at
// 1024 x 1024 pixels, "per_pixel" the CPU time per pixel:
//   Section/N   the section renderer (render/Section.h) on N threads:
//               regions decided by intervals, the rest with the form
//               simplified per region, in tiles;
//   BatchColumns every pixel by the row evaluator, a column of 1024 pixels
//               at a time (the fast plain evaluation);
//   Point       every pixel by EvaluateFormula, measured on a strip of 1024 x
//               32 pixels only (a whole picture takes over half a minute).
#include "expr/BatchEvaluator.h"
#include "expr/FormulaCompiler.h"
#include "expr/IntervalEvaluator.h"
#include "render/Section.h"
#include "tests/support/ShapeTape.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using namespace zeroset;

const char* const DefaultFormula =
    "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*(x*y+x*z+y*z)-9*("
    "x^2+y^2+z^2)-9*(x+y+z)+1";

void SetCounter(benchmark::State& state, const char* name, std::size_t perIteration) {
    state.counters[name] = benchmark::Counter(static_cast<double>(perIteration),
                                              benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

void BM_IntervalDefault(benchmark::State& state) {
    TCompiledFormula compiled;
    if (CompileFormula(DefaultFormula, compiled) != TFormulaError::None) {
        state.SkipWithError("the default formula does not compile");
        return;
    }
    constexpr int Cells = 29;
    const double step = 2.0 / Cells;
    const TFormulaVariables params;
    for (auto _ : state) {
        for (int i = 0; i < Cells; ++i) {
            for (int j = 0; j < Cells; ++j) {
                const double x = -1.0 + i * step;
                const double y = -1.0 + j * step;
                const TBox box{{x, x + step}, {y, y + step}, {0.25, 0.25 + step}};
                benchmark::DoNotOptimize(EvaluateInterval(compiled, box, params));
            }
        }
    }
    SetCounter(state, "per_box", static_cast<std::size_t>(Cells * Cells));
}
BENCHMARK(BM_IntervalDefault);

constexpr int Side = 1024;

void BM_ShapeTapeSection(benchmark::State& state) {
    const TCompiledFormula tape = test::ShapeTape();
    const TSectionGrid grid{Side, Side, -1.0, 1.0, -1.0, 1.0, {}};
    const int threads = static_cast<int>(state.range(0));
    TSectionRenderer renderer;
    std::vector<TSectionPixel> pixels;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer.Render(tape, grid, TFormulaVariables{}, threads, pixels));
        benchmark::DoNotOptimize(pixels.data());
    }
    SetCounter(state, "per_pixel", static_cast<std::size_t>(Side) * Side);
}
BENCHMARK(BM_ShapeTapeSection)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShapeTapeBatchColumns(benchmark::State& state) {
    const TCompiledFormula tape = test::ShapeTape();
    const TSectionGrid grid{Side, Side, -1.0, 1.0, -1.0, 1.0, {}};
    TBatchEvaluator batch(tape);
    std::vector<double> ys(Side);
    for (int r = 0; r < Side; ++r) {
        ys[static_cast<std::size_t>(r)] = grid.V(r);
    }
    std::vector<double> column(Side);
    for (auto _ : state) {
        TFormulaVariables vars;
        for (int c = 0; c < Side; ++c) {
            vars.X = grid.U(c);
            benchmark::DoNotOptimize(batch.EvaluateRow(vars, ys, column.data()));
        }
        benchmark::DoNotOptimize(column.data());
    }
    SetCounter(state, "per_pixel", static_cast<std::size_t>(Side) * Side);
}
BENCHMARK(BM_ShapeTapeBatchColumns)->Unit(benchmark::kMillisecond);

void BM_ShapeTapePoint(benchmark::State& state) {
    const TCompiledFormula tape = test::ShapeTape();
    constexpr int Strip = 32;
    const TSectionGrid grid{Side, Strip, -1.0, 1.0, -1.0, 1.0, {}};
    std::vector<TSectionPixel> pixels;
    for (auto _ : state) {
        test::BruteForcePixels(tape, grid, TFormulaVariables{}, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    SetCounter(state, "per_pixel", static_cast<std::size_t>(Side) * Strip);
}
BENCHMARK(BM_ShapeTapePoint)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
