// Our half of bench/compare-mesh.py: samples one formula over [-1, 1]^3 at the
// given nodal points, stores the samples as a raw file for the peers, and times
//   extract_T  ExtractMesh on T threads from the stored samples (a layer is
//              copied in per step, as the sampler would write it)
//   job_T      BuildMesh on T threads (sampling and extraction) and the
//              binary STL written to a file: what `zeroset --mesh` does
//   dense_T    the same with every node sampled (--sampling dense)
// as medians of --runs runs, for T = 1 and 2, each as [wall ms, CPU ms].
// Prints one JSON line.
//
//   MeshCompare --formula F --nodal-points N --runs R --samples FILE --stl FILE
//
// The raw file holds the samples as little-endian doubles, layer after layer
// (z), each layer row after row (x), each row along y.
#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "surface/Mesh.h"
#include "surface/MeshSampling.h"
#include "surface/MeshWriters.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zeroset;

struct TArguments {
    std::string formula;
    int nodalPoints = 201;
    int runs = 5;
    std::string samples;
    std::string stl;
};

bool ParseArguments(int argc, char** argv, TArguments& args) {
    for (int a = 1; a + 1 < argc; a += 2) {
        const std::string name = argv[a];
        const std::string value = argv[a + 1];
        if (name == "--formula") {
            args.formula = value;
        } else if (name == "--nodal-points") {
            args.nodalPoints = std::atoi(value.c_str());
        } else if (name == "--runs") {
            args.runs = std::max(1, std::atoi(value.c_str()));
        } else if (name == "--samples") {
            args.samples = value;
        } else if (name == "--stl") {
            args.stl = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !args.formula.empty() && !args.samples.empty() && !args.stl.empty();
}

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const std::size_t n = times.size();
    return n % 2 == 1 ? times[n / 2] : 0.5 * (times[n / 2 - 1] + times[n / 2]);
}

// The medians of runs calls of run, in milliseconds: wall-clock time, and the
// processor time of all the process's threads together (the fairer figure on
// a machine other work shares).
struct TTimes {
    double wall = 0.0;
    double cpu = 0.0;
};

TTimes MedianMilliseconds(int runs, const std::function<void()>& run) {
    std::vector<double> wall;
    std::vector<double> cpu;
    run(); // once untimed: the first run also pays for the memory's first touch
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        run();
        cpu.push_back(1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    return {Median(wall), Median(cpu)};
}

class TStoredLayers : public TLayerSource {
public:
    TStoredLayers(const std::vector<double>& values, std::size_t nx, std::size_t ny)
        : values_(values), nx_(nx), ny_(ny) {}
    bool SampleLayer(int k, double* out, std::size_t rowStride, TMeshFault&) override {
        const double* const layer = values_.data() + std::size_t(k) * nx_ * ny_;
        for (std::size_t i = 0; i < nx_; ++i) {
            std::memcpy(out + i * rowStride, layer + i * ny_, ny_ * sizeof(double));
        }
        return true;
    }

private:
    const std::vector<double>& values_;
    std::size_t nx_;
    std::size_t ny_;
};

} // namespace

int main(int argc, char** argv) {
    TArguments args;
    if (!ParseArguments(argc, argv, args)) {
        std::fprintf(stderr, "usage: MeshCompare --formula F --nodal-points N [--runs R] "
                             "--samples FILE --stl FILE\n");
        return 2;
    }
    SurfaceParams params;
    params.Formula = args.formula;
    params.DefX1 = params.DefY1 = params.DefZ1 = -1.0;
    params.DefX2 = params.DefY2 = params.DefZ2 = 1.0;
    params.NodalPoints = args.nodalPoints;
    TCompiledFormula compiled;
    if (CompileFormula(params.Formula, compiled) != TFormulaError::None ||
        CheckMeshLimits(params) != TMeshError::None) {
        std::fprintf(stderr, "MeshCompare: cannot sample this formula\n");
        return 1;
    }

    // The samples, once, for the extraction runs and for the peers.
    const TMeshAxes axes = MeshAxes(params);
    const std::size_t nx = axes.x.size();
    const std::size_t ny = axes.y.size();
    const std::size_t nz = axes.z.size();
    std::vector<double> values(nx * ny * nz);
    TMeshSampler sampler(axes, compiled);
    TMeshFault fault;
    for (std::size_t k = 0; k < nz; ++k) {
        if (!sampler.SampleLayer(int(k), values.data() + k * nx * ny, ny, fault)) {
            std::fprintf(stderr, "MeshCompare: the formula fails at a node\n");
            return 1;
        }
    }
    {
        std::ofstream raw(args.samples, std::ios::binary);
        raw.write(reinterpret_cast<const char*>(values.data()),
                  std::streamsize(values.size() * sizeof(double)));
        if (!raw) {
            std::fprintf(stderr, "MeshCompare: cannot write %s\n", args.samples.c_str());
            return 1;
        }
    }

    TMesh mesh;
    TTimes extractMs[2] = {};
    TTimes jobMs[2] = {};
    TTimes denseMs[2] = {};
    for (int threads = 1; threads <= 2; ++threads) {
        TMeshOptions options;
        options.threads = threads;
        extractMs[threads - 1] = MedianMilliseconds(args.runs, [&] {
            ExtractMesh(
                axes, [&] { return std::make_unique<TStoredLayers>(values, nx, ny); }, options,
                mesh);
        });
        const auto job = [&] {
            BuildMesh(params, compiled, options, mesh);
            std::ofstream out(args.stl, std::ios::binary);
            WriteMesh(mesh, TMeshFormat::StlBinary, 1.0, out);
        };
        jobMs[threads - 1] = MedianMilliseconds(args.runs, job);
        options.sampling = TMeshSampling::Dense;
        denseMs[threads - 1] = MedianMilliseconds(args.runs, job);
    }
    std::printf("{\"nx\":%zu,\"ny\":%zu,\"nz\":%zu,\"h\":%.17g,\"x0\":%.17g,\"y0\":%.17g,"
                "\"z0\":%.17g,\"vertices\":%zu,\"triangles\":%zu,",
                nx, ny, nz, axes.h, axes.x[0], axes.y[0], axes.z[0], mesh.vertices.size(),
                mesh.triangles.size());
    for (int t = 0; t < 2; ++t) {
        std::printf("\"extract_%d\":[%.3f,%.3f],\"job_%d\":[%.3f,%.3f],\"dense_%d\":[%.3f,%.3f]%s",
                    t + 1, extractMs[t].wall, extractMs[t].cpu, t + 1, jobMs[t].wall, jobMs[t].cpu,
                    t + 1, denseMs[t].wall, denseMs[t].cpu, t == 0 ? "," : "}\n");
    }
    return 0;
}
