// Meshes of the panel's default formula over the default box, at 201 and 501
// nodal points, side by side in one run:
//   MeshExtraction/N/T  ExtractMesh on T threads from a grid sampled once and
//                       kept in memory (a layer is copied in per step):
//                       "per_cell" is the time of one grid cell
//   LayerFeed/N         the copying in of MeshExtraction's layers alone
//   MeshSampling/N      TMeshSampler layer by layer, one thread: "per_node"
//   NativeSampling/N    the formula written in C++ at the same nodes, in the
//                       same order: the floor for the sampling
//   MeshJob/N/T         BuildMesh, sampling and extraction, on T threads
// "Time" is wall-clock time and the counters follow it; "CPU" is the time of
// all the process's threads together (a fairer figure on a busy machine).
// Medians of the repetitions:
//   ./MeshBench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "bench/SamplingBench.h"
#include "expr/FormulaCompiler.h"
#include "surface/Mesh.h"
#include "surface/MeshSampling.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace zeroset;
using namespace zeroset::bench;

SurfaceParams Job(int nodalPoints) {
    SurfaceParams params = DefaultJob();
    params.NodalPoints = nodalPoints;
    return params;
}

TCompiledFormula CompiledDefault() {
    TCompiledFormula compiled;
    CompileFormula(DefaultFormula, compiled);
    return compiled;
}

// The whole grid of one job, sampled once for all extraction runs.
struct TStoredGrid {
    TMeshAxes axes;
    std::vector<double> values; // layer after layer
    std::size_t layerSize = 0;
};

const TStoredGrid& StoredGrid(int nodalPoints) {
    static std::map<int, std::unique_ptr<TStoredGrid>> grids;
    std::unique_ptr<TStoredGrid>& grid = grids[nodalPoints];
    if (!grid) {
        grid = std::make_unique<TStoredGrid>();
        grid->axes = MeshAxes(Job(nodalPoints));
        grid->layerSize = grid->axes.x.size() * grid->axes.y.size();
        grid->values.resize(grid->layerSize * grid->axes.z.size());
        const TCompiledFormula compiled = CompiledDefault();
        TMeshSampler sampler(grid->axes, compiled);
        TMeshFault fault;
        for (std::size_t k = 0; k < grid->axes.z.size(); ++k) {
            sampler.SampleLayer(int(k), grid->values.data() + k * grid->layerSize,
                                grid->axes.y.size(), fault);
        }
    }
    return *grid;
}

class TStoredLayers : public TLayerSource {
public:
    explicit TStoredLayers(const TStoredGrid& grid) : grid_(grid) {}
    bool SampleLayer(int k, double* out, std::size_t rowStride, TMeshFault&) override {
        const std::size_t ny = grid_.axes.y.size();
        const double* layer = grid_.values.data() + std::size_t(k) * grid_.layerSize;
        for (std::size_t i = 0; i < grid_.axes.x.size(); ++i) {
            std::memcpy(out + i * rowStride, layer + i * ny, ny * sizeof(double));
        }
        return true;
    }

private:
    const TStoredGrid& grid_;
};

double Cells(const TMeshAxes& axes) {
    return double(axes.x.size() - 1) * double(axes.y.size() - 1) * double(axes.z.size() - 1);
}

double Nodes(const TMeshAxes& axes) {
    return double(axes.x.size()) * double(axes.y.size()) * double(axes.z.size());
}

void SetCellCounter(benchmark::State& state, double cells) {
    state.counters["cells"] = cells;
    state.counters["per_cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MeshExtraction(benchmark::State& state) {
    const TStoredGrid& grid = StoredGrid(int(state.range(0)));
    TMeshOptions options;
    options.threads = int(state.range(1));
    TMesh mesh;
    for (auto _ : state) {
        const TMeshResult result = ExtractMesh(
            grid.axes, [&] { return std::make_unique<TStoredLayers>(grid); }, options, mesh);
        if (result.error != TMeshError::None) {
            state.SkipWithError("the extraction failed");
            return;
        }
        benchmark::DoNotOptimize(mesh.triangles.data());
    }
    SetCellCounter(state, Cells(grid.axes));
    state.counters["triangles"] = double(mesh.triangles.size());
}
BENCHMARK(BM_MeshExtraction)
    ->ArgNames({"N", "threads"})
    ->Args({201, 1})
    ->Args({201, 2})
    ->Args({501, 1})
    ->Args({501, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The layers of MeshExtraction copied in alone: its share of that time.
void BM_LayerFeed(benchmark::State& state) {
    const TStoredGrid& grid = StoredGrid(int(state.range(0)));
    TStoredLayers source(grid);
    std::vector<double> layer(grid.layerSize);
    TMeshFault fault;
    for (auto _ : state) {
        for (std::size_t k = 0; k < grid.axes.z.size(); ++k) {
            source.SampleLayer(int(k), layer.data(), grid.axes.y.size(), fault);
            benchmark::ClobberMemory();
        }
    }
    SetCellCounter(state, Cells(grid.axes));
}
BENCHMARK(BM_LayerFeed)->ArgNames({"N"})->Arg(201)->Arg(501)->Unit(benchmark::kMillisecond);

void BM_MeshSampling(benchmark::State& state) {
    const TMeshAxes axes = MeshAxes(Job(int(state.range(0))));
    const TCompiledFormula compiled = CompiledDefault();
    TMeshSampler sampler(axes, compiled);
    std::vector<double> layer(axes.x.size() * axes.y.size());
    TMeshFault fault;
    for (auto _ : state) {
        for (std::size_t k = 0; k < axes.z.size(); ++k) {
            sampler.SampleLayer(int(k), layer.data(), axes.y.size(), fault);
        }
        benchmark::ClobberMemory();
    }
    SetNodeCounter(state, Nodes(axes));
}
BENCHMARK(BM_MeshSampling)->ArgNames({"N"})->Arg(201)->Arg(501)->Unit(benchmark::kMillisecond);

// The formula compiled by the C++ compiler, as in SamplingBench.
double NativeDefaultFormula(double x, double y, double z) {
    return 81 * (x * x * x + y * y * y + z * z * z) -
           189 * (x * x * y + x * x * z + y * y * x + y * y * z + z * z * x + z * z * y) +
           54 * (x * y * z) + 126 * (x * y + x * z + y * z) - 9 * (x * x + y * y + z * z) -
           9 * (x + y + z) + 1;
}

void BM_NativeSampling(benchmark::State& state) {
    const TMeshAxes axes = MeshAxes(Job(int(state.range(0))));
    const std::size_t ny = axes.y.size();
    std::vector<double> layer(axes.x.size() * ny);
    for (auto _ : state) {
        for (const double z : axes.z) {
            for (std::size_t i = 0; i < axes.x.size(); ++i) {
                for (std::size_t j = 0; j < ny; ++j) {
                    layer[i * ny + j] = NativeDefaultFormula(axes.x[i], axes.y[j], z);
                }
            }
            benchmark::ClobberMemory();
        }
    }
    SetNodeCounter(state, Nodes(axes));
}
BENCHMARK(BM_NativeSampling)->ArgNames({"N"})->Arg(201)->Arg(501)->Unit(benchmark::kMillisecond);

void BM_MeshJob(benchmark::State& state) {
    const SurfaceParams params = Job(int(state.range(0)));
    const TCompiledFormula compiled = CompiledDefault();
    TMeshOptions options;
    options.threads = int(state.range(1));
    TMesh mesh;
    for (auto _ : state) {
        if (BuildMesh(params, compiled, options, mesh).error != TMeshError::None) {
            state.SkipWithError("the job failed");
            return;
        }
        benchmark::DoNotOptimize(mesh.triangles.data());
    }
    SetNodeCounter(state, Nodes(MeshAxes(params)));
    state.counters["triangles"] = double(mesh.triangles.size());
}
BENCHMARK(BM_MeshJob)
    ->ArgNames({"N", "threads"})
    ->Args({201, 1})
    ->Args({201, 2})
    ->Args({501, 1})
    ->Args({501, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
