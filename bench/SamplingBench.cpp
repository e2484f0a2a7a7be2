// Sampling the panel's default formula at 101 nodal points over the default
// box (100 x 100 x 100 nodes, one thread), side by side in one run:
//   Sampling           FillSampleGrid, a whole y row per pass over the items
//   SamplingReference  FillSampleGridReference, EvaluateFormula node by node
//   Rows/<unit>        TBatchEvaluator row by row with the lane loops of one
//                      vector unit (FillSampleGrid takes the fastest one)
//   Muparser           muparser's Eval per node (SamplingBenchMuparser.cpp,
//                      built only when muparser is found)
//   Native             the formula written in C++ and compiled with the rest
//   MeshRows/F/N       TMeshSampler over the mesh grid of N nodal points (rows
//                      of N lanes, one thread) for formula F: the default, a
//                      torus and a gyroid
//   MeshNative/F/N     the same formula written in C++ at the same nodes
// Every case visits the same nodes in the same order (z, x, then y innermost)
// at the same accumulated positions and stores each value in the grid. The
// "per_node" counter is the time of one node (an SI prefix: 4.2n is 4.2 ns).
//
//   ./SamplingBench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
//       --benchmark_enable_random_interleaving=true
#include "bench/SamplingBench.h"

#include "expr/BatchEvaluator.h"
#include "expr/FormulaCompiler.h"
#include "surface/GridStep.h"
#include "surface/MeshSampling.h"
#include "surface/SampleGrid.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

namespace {

using namespace zeroset;
using namespace zeroset::bench;

using TFill = TFormulaError (*)(const SurfaceParams&, double, const TCompiledFormula&,
                                TFormulaVariables&, TSampleGrid&);

void TimeFill(benchmark::State& state, TFill fill) {
    const SurfaceParams params = DefaultJob();
    TCompiledFormula compiled;
    if (CompileFormula(params.Formula, compiled) != TFormulaError::None) {
        state.SkipWithError("the formula does not compile");
        return;
    }
    const double h = GridStep(params);
    const auto ownGrid = std::make_unique<TSampleGrid>();
    TSampleGrid& grid = *ownGrid;
    TFormulaVariables vars;
    for (auto _ : state) {
        if (fill(params, h, compiled, vars, grid) != TFormulaError::None) {
            state.SkipWithError("the sampling failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    SetNodeCounter(state, double(grid.Nx) * grid.Ny * grid.Nz);
}

void BM_Sampling(benchmark::State& state) {
    TimeFill(state, &FillSampleGrid);
}
BENCHMARK(BM_Sampling)->Unit(benchmark::kMillisecond);

void BM_SamplingReference(benchmark::State& state) {
    TimeFill(state, &FillSampleGridReference);
}
BENCHMARK(BM_SamplingReference)->Unit(benchmark::kMillisecond);

// The batch evaluator alone over the same rows, with a given vector unit.
void BM_Rows(benchmark::State& state, TVectorUnit unit) {
    if (!Supports(unit)) {
        state.SkipWithError("this processor does not support the unit");
        return;
    }
    const SurfaceParams params = DefaultJob();
    TCompiledFormula compiled;
    if (CompileFormula(params.Formula, compiled) != TFormulaError::None) {
        state.SkipWithError("the formula does not compile");
        return;
    }
    const double h = GridStep(params);
    const std::vector<double> xs = Positions(params.DefX1, params.DefX2, h);
    const std::vector<double> ys = Positions(params.DefY1, params.DefY2, h);
    const std::vector<double> zs = Positions(params.DefZ1, params.DefZ2, h);
    TBatchEvaluator batch(compiled, unit);
    const auto ownGrid = std::make_unique<TSampleGrid>();
    TSampleGrid& grid = *ownGrid;
    TFormulaVariables vars;
    for (auto _ : state) {
        for (std::size_t k = 0; k < zs.size(); ++k) {
            vars.Z = zs[k];
            for (std::size_t i = 0; i < xs.size(); ++i) {
                vars.X = xs[i];
                double* const row =
                    grid.Data() + TSampleGrid::Index(static_cast<int>(i), 0, static_cast<int>(k));
                if (!batch.EvaluateRow(vars, ys, row)) {
                    state.SkipWithError("a row is suspect");
                    return;
                }
            }
        }
        benchmark::ClobberMemory();
    }
    SetNodeCounter(state, double(xs.size()) * double(ys.size()) * double(zs.size()));
}
BENCHMARK_CAPTURE(BM_Rows, Portable, TVectorUnit::Portable)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rows, Avx2, TVectorUnit::Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rows, Avx512, TVectorUnit::Avx512)->Unit(benchmark::kMillisecond);

// The formula compiled by the C++ compiler: the floor an interpreter could
// approach.
double NativeDefaultFormula(double x, double y, double z) {
    return 81 * (x * x * x + y * y * y + z * z * z) -
           189 * (x * x * y + x * x * z + y * y * x + y * y * z + z * z * x + z * z * y) +
           54 * (x * y * z) + 126 * (x * y + x * z + y * z) - 9 * (x * x + y * y + z * z) -
           9 * (x + y + z) + 1;
}

void BM_Native(benchmark::State& state) {
    TimeNodes(state, [](double x, double y, double z) { return NativeDefaultFormula(x, y, z); });
}
BENCHMARK(BM_Native)->Unit(benchmark::kMillisecond);

// Formulas of the mesh comparison as typed, and the same in C++ in the same
// order of operations (inlined into the loop of BM_MeshNative).
const char* const MeshFormulas[] = {
    DefaultFormula,
    "(x^2+y^2+z^2+0.5^2-0.25^2)^2-4*0.5^2*(x^2+y^2)",
    "sin(6*x)*cos(6*y)+sin(6*y)*cos(6*z)+sin(6*z)*cos(6*x)",
};

double NativeTorus(double x, double y, double z) {
    const double a = x * x + y * y + z * z + 0.5 * 0.5 - 0.25 * 0.25;
    return a * a - 4 * (0.5 * 0.5) * (x * x + y * y);
}

double NativeGyroid(double x, double y, double z) {
    return std::sin(6 * x) * std::cos(6 * y) + std::sin(6 * y) * std::cos(6 * z) +
           std::sin(6 * z) * std::cos(6 * x);
}

SurfaceParams MeshJob(int formula, int nodalPoints) {
    SurfaceParams params = DefaultJob();
    params.Formula = MeshFormulas[formula];
    params.NodalPoints = nodalPoints;
    return params;
}

void BM_MeshRows(benchmark::State& state, int formula, int nodalPoints) {
    const SurfaceParams params = MeshJob(formula, nodalPoints);
    const TMeshAxes axes = MeshAxes(params);
    TCompiledFormula compiled;
    if (CompileFormula(params.Formula, compiled) != TFormulaError::None) {
        state.SkipWithError("the formula does not compile");
        return;
    }
    TMeshSampler sampler(axes, compiled);
    std::vector<double> layer(axes.x.size() * axes.y.size());
    TMeshFault fault;
    for (auto _ : state) {
        for (std::size_t k = 0; k < axes.z.size(); ++k) {
            if (!sampler.SampleLayer(int(k), layer.data(), axes.y.size(), fault)) {
                state.SkipWithError("the sampling failed");
                return;
            }
        }
        benchmark::ClobberMemory();
    }
    SetNodeCounter(state, double(axes.x.size()) * double(axes.y.size()) * double(axes.z.size()));
}

template <typename TNative>
void BM_MeshNative(benchmark::State& state, int formula, int nodalPoints, TNative native) {
    const TMeshAxes axes = MeshAxes(MeshJob(formula, nodalPoints));
    const std::size_t ny = axes.y.size();
    std::vector<double> layer(axes.x.size() * ny);
    for (auto _ : state) {
        for (const double z : axes.z) {
            for (std::size_t i = 0; i < axes.x.size(); ++i) {
                for (std::size_t j = 0; j < ny; ++j) {
                    layer[i * ny + j] = native(axes.x[i], axes.y[j], z);
                }
            }
            benchmark::ClobberMemory();
        }
    }
    SetNodeCounter(state, double(axes.x.size()) * double(ny) * double(axes.z.size()));
}

const auto Default = [](double x, double y, double z) { return NativeDefaultFormula(x, y, z); };
const auto Torus = [](double x, double y, double z) { return NativeTorus(x, y, z); };
const auto Gyroid = [](double x, double y, double z) { return NativeGyroid(x, y, z); };

BENCHMARK_CAPTURE(BM_MeshRows, Default / 201, 0, 201)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshNative, Default / 201, 0, 201, Default)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshRows, Default / 501, 0, 501)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshNative, Default / 501, 0, 501, Default)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshRows, Torus / 201, 1, 201)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshNative, Torus / 201, 1, 201, Torus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshRows, Gyroid / 201, 2, 201)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MeshNative, Gyroid / 201, 2, 201, Gyroid)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
