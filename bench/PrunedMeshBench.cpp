// The pruned sampling of BuildMesh, where its cost should follow the surface
// and not the box:
//   DefaultSurface/N/T   the panel's default formula over the default box at
//                        N nodal points on T threads, pruned
//   SmallSphere/N/T      a sphere of radius 0.05 in [-1, 1]^3, pruned
//   PrunedVsDense/N/T/D  the default surface both ways in one run (D = 1:
//                        dense, the dense mesher as it was)
// Counters: "peak_MB" the process's peak resident memory during the
// benchmark (the high-water mark is reset before it), "working_MB" what the
// job's up-front estimate counted for its working layers, "evaluated" the
// nodes whose F was evaluated, "skipped" the blocks the pruning left out.
// "Time" is wall-clock time; "CPU" is the time of all the process's threads.
// Medians of the repetitions:
//   ./PrunedMeshBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "bench/SamplingBench.h"
#include "expr/FormulaCompiler.h"
#include "surface/Mesh.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <string>

namespace {

using namespace zeroset;
using namespace zeroset::bench;

// Resets the high-water mark of the process's resident memory (Linux: 5 to
// clear_refs); false where the system does not offer it.
bool ResetPeakMemory() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return refs.good();
}

// The peak resident memory since the last reset, in MB; 0 where unknown.
double PeakMemoryMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0.0;
}

void RunJob(benchmark::State& state, const SurfaceParams& params, TMeshSampling sampling) {
    TCompiledFormula compiled;
    CompileFormula(params.Formula, compiled);
    TMeshOptions options;
    options.threads = int(state.range(1));
    options.sampling = sampling;
    TMesh mesh;
    TMeshResult result;
    double peak = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        mesh = TMesh{};
        const bool resetDone = ResetPeakMemory();
        state.ResumeTiming();
        result = BuildMesh(params, compiled, options, mesh);
        if (result.error != TMeshError::None) {
            state.SkipWithError("the job failed");
            return;
        }
        benchmark::DoNotOptimize(mesh.triangles.data());
        if (resetDone) {
            peak = std::max(peak, PeakMemoryMB());
        }
    }
    state.counters["peak_MB"] = peak;
    state.counters["working_MB"] = double(result.workingBytes) / (1 << 20);
    state.counters["evaluated"] = double(result.evaluatedNodes);
    state.counters["skipped"] = double(result.skippedBlocks);
    state.counters["triangles"] = double(mesh.triangles.size());
}

SurfaceParams DefaultSurface(int nodalPoints) {
    SurfaceParams params = DefaultJob();
    params.Formula = DefaultFormula;
    params.NodalPoints = nodalPoints;
    return params;
}

void BM_DefaultSurface(benchmark::State& state) {
    RunJob(state, DefaultSurface(int(state.range(0))), TMeshSampling::Pruned);
}
BENCHMARK(BM_DefaultSurface)
    ->ArgNames({"N", "threads"})
    ->Args({1001, 2})
    ->Args({2001, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_SmallSphere(benchmark::State& state) {
    SurfaceParams params = DefaultJob();
    params.DefX1 = params.DefY1 = params.DefZ1 = -1.0;
    params.DefX2 = params.DefY2 = params.DefZ2 = 1.0;
    params.Formula = "x^2+y^2+z^2-0.0025";
    params.NodalPoints = int(state.range(0));
    RunJob(state, params, TMeshSampling::Pruned);
}
BENCHMARK(BM_SmallSphere)
    ->ArgNames({"N", "threads"})
    ->Args({4001, 2})
    ->Args({12001, 2})
    ->Args({16001, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_PrunedVsDense(benchmark::State& state) {
    RunJob(state, DefaultSurface(int(state.range(0))),
           state.range(2) != 0 ? TMeshSampling::Dense : TMeshSampling::Pruned);
}
BENCHMARK(BM_PrunedVsDense)
    ->ArgNames({"N", "threads", "dense"})
    ->Args({501, 2, 0})
    ->Args({501, 2, 1})
    ->Args({501, 1, 0})
    ->Args({501, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
