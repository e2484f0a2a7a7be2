// EvaluateFormula on the panel's default formula over the default sample grid
// (box -1..1 on each axis, 29 nodes per axis, positions accumulated in
// doubles), next to the same formula written as native C++.
//
//   ./EvaluateBench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//
// The "per_eval" counter is the CPU time of one evaluation (in seconds, with
// an SI prefix: 230n is 230 ns).
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using namespace zeroset;

const char* const DefaultFormula =
    "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*(x*y+x*z+y*z)-9*("
    "x^2+y^2+z^2)-9*(x+y+z)+1";

// The node positions along one axis, accumulated as the sampling does.
std::vector<double> AxisPositions() {
    const double lower = -1.0;
    const double upper = 1.0;
    const double step = 2.0 / 29.0;
    std::vector<double> positions;
    for (double p = lower; p <= upper; p += step) {
        positions.push_back(p);
    }
    return positions;
}

void SetEvaluationCounter(benchmark::State& state, std::size_t evaluationsPerIteration) {
    state.counters["per_eval"] = benchmark::Counter(static_cast<double>(evaluationsPerIteration),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_EvaluateDefaultFormula(benchmark::State& state) {
    TCompiledFormula compiled;
    if (CompileFormula(DefaultFormula, compiled) != TFormulaError::None) {
        state.SkipWithError("the default formula does not compile");
        return;
    }
    const std::vector<double> axis = AxisPositions();
    TFormulaVariables vars;
    for (auto _ : state) {
        double sum = 0.0;
        TFormulaError error = TFormulaError::None;
        for (const double z : axis) {
            vars.Z = z;
            for (const double x : axis) {
                vars.X = x;
                for (const double y : axis) {
                    vars.Y = y;
                    sum += EvaluateFormula(compiled, vars, error);
                }
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(error);
    }
    SetEvaluationCounter(state, axis.size() * axis.size() * axis.size());
}
BENCHMARK(BM_EvaluateDefaultFormula);

// The same formula compiled by the C++ compiler: the floor an interpreter
// could approach.
double NativeDefaultFormula(double x, double y, double z) {
    return 81 * (x * x * x + y * y * y + z * z * z) -
           189 * (x * x * y + x * x * z + y * y * x + y * y * z + z * z * x + z * z * y) +
           54 * (x * y * z) + 126 * (x * y + x * z + y * z) - 9 * (x * x + y * y + z * z) -
           9 * (x + y + z) + 1;
}

void BM_NativeDefaultFormula(benchmark::State& state) {
    const std::vector<double> axis = AxisPositions();
    for (auto _ : state) {
        double sum = 0.0;
        for (const double z : axis) {
            for (const double x : axis) {
                for (double y : axis) {
                    benchmark::DoNotOptimize(y);
                    sum += NativeDefaultFormula(x, y, z);
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    SetEvaluationCounter(state, axis.size() * axis.size() * axis.size());
}
BENCHMARK(BM_NativeDefaultFormula);

} // namespace

BENCHMARK_MAIN();
