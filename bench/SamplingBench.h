// Shared by the sampling benchmarks: the default job, its node positions and
// a loop over the nodes in the sampling's order.
#pragma once

#include "common/Types.h"
#include "surface/GridStep.h"
#include "surface/SampleGrid.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <memory>
#include <vector>

namespace zeroset::bench {

inline constexpr const char* DefaultFormula =
    "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*(x*y+x*z+y*z)-9*"
    "(x^2+y^2+z^2)-9*(x+y+z)+1";

inline SurfaceParams DefaultJob() {
    SurfaceParams params;
    params.Formula = DefaultFormula;
    params.DefX1 = params.DefY1 = params.DefZ1 = -1.0;
    params.DefX2 = params.DefY2 = params.DefZ2 = 1.0;
    params.NodalPoints = 101;
    return params;
}

// The node positions along one axis, accumulated as the sampling does.
inline std::vector<double> Positions(double lower, double upper, double h) {
    std::vector<double> positions;
    double p = lower;
    do {
        positions.push_back(p);
        p += h;
    } while (!(p > upper) && positions.size() < MaxNodesPerAxis);
    return positions;
}

// Seconds per node, printed with an SI prefix (n: nanoseconds).
inline void SetNodeCounter(benchmark::State& state, double nodes) {
    state.counters["nodes"] = nodes;
    state.counters["per_node"] = benchmark::Counter(
        nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs node(x, y, z) over the default job's nodes into the sample grid.
template <typename TNode>
void TimeNodes(benchmark::State& state, TNode node) {
    const SurfaceParams params = DefaultJob();
    const double h = GridStep(params);
    const std::vector<double> xs = Positions(params.DefX1, params.DefX2, h);
    const std::vector<double> ys = Positions(params.DefY1, params.DefY2, h);
    const std::vector<double> zs = Positions(params.DefZ1, params.DefZ2, h);
    const auto ownGrid = std::make_unique<TSampleGrid>();
    TSampleGrid& grid = *ownGrid;
    for (auto _ : state) {
        for (std::size_t k = 0; k < zs.size(); ++k) {
            for (std::size_t i = 0; i < xs.size(); ++i) {
                double* const row =
                    grid.Data() + TSampleGrid::Index(static_cast<int>(i), 0, static_cast<int>(k));
                for (std::size_t j = 0; j < ys.size(); ++j) {
                    row[j] = node(xs[i], ys[j], zs[k]);
                }
            }
        }
        benchmark::ClobberMemory();
    }
    SetNodeCounter(state, double(xs.size()) * double(ys.size()) * double(zs.size()));
}

} // namespace zeroset::bench
