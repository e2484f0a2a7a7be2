#include "surface/MeshPruning.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaEvaluator.h"
#include "surface/Mesh.h"
#include "surface/MeshSlab.h"
#include "surface/MeshWriters.h"
#include "tests/expr/RandomFormula.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TryCompile.h"

#include <bit>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zeroset {
namespace {

using test::DefaultFormula;

TCompiledFormula Compile(const std::string& formula) {
    TCompiledFormula compiled;
    EXPECT_EQ(CompileFormula(formula, compiled), TFormulaError::None) << formula;
    return compiled;
}

// What a job shows of a mesh: its files, its refusal or first fault, and
// the range that names F's sign when it is empty.
struct TMeshRun {
    TMeshResult result;
    std::string stl;
    std::string ply;
    std::string obj; // of the mesh with normals, which OBJ carries
};

std::string Written(const TMesh& mesh, TMeshFormat format) {
    std::ostringstream out;
    WriteMesh(mesh, format, 1.0, out);
    return out.str();
}

TMeshRun RunBoth(const SurfaceParams& params, const TCompiledFormula& compiled,
                 TMeshSampling sampling, bool closed, int threads, bool obj = true) {
    TMeshOptions options;
    options.sampling = sampling;
    options.closed = closed;
    options.threads = threads;
    // Slabs of one cell layer: every slab border, and every layer sampled by
    // two threads, shows up in a small grid.
    options.minSlabLayers = 1;
    TMeshRun run;
    TMesh mesh;
    run.result = BuildMesh(params, compiled, options, mesh);
    run.stl = Written(mesh, TMeshFormat::StlBinary);
    run.ply = Written(mesh, TMeshFormat::Ply);
    if (!obj) {
        return run;
    }
    options.normals = true;
    const TMeshResult withNormals = BuildMesh(params, compiled, options, mesh);
    EXPECT_EQ(withNormals.error, run.result.error);
    run.obj = Written(mesh, TMeshFormat::Obj);
    return run;
}

void ExpectSameFault(const TMeshFault& pruned, const TMeshFault& dense) {
    EXPECT_EQ(pruned.error, dense.error);
    EXPECT_EQ(pruned.arithmetic, dense.arithmetic);
    EXPECT_EQ(std::tie(pruned.k, pruned.i, pruned.j), std::tie(dense.k, dense.i, dense.j));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pruned.point.x),
              std::bit_cast<std::uint64_t>(dense.point.x));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pruned.point.y),
              std::bit_cast<std::uint64_t>(dense.point.y));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(pruned.point.z),
              std::bit_cast<std::uint64_t>(dense.point.z));
}

struct TPruningCase {
    const char* name;
    const char* formula;
    double lower;
    double upper;
    // Parameters k and n (the others stay 0).
    double k = 0.0;
    double n = 0.0;
    // Whether the box is mostly empty, so that the pruning must skip blocks
    // at the larger grids.
    bool sparse = false;
};

// Surfaces of every kind the extraction treats apart: closed ones, ones that
// leave or touch the box, planes through nodes (crossings on nodes), sheets
// where F is 0 over a whole region, faults in one corner of the box (first,
// and last, in sampling order), and parameters.
const TPruningCase Cases[] = {
    {"sphere", "x^2+y^2+z^2-0.49", -1, 1},
    {"small sphere", "x^2+y^2+z^2-0.0025", -1, 1, 0, 0, true},
    {"torus", "(x^2+y^2+z^2+0.25-0.04)^2-(x^2+y^2)", -1, 1, 0, 0, true},
    {"default", DefaultFormula, -1, 1},
    {"gyroid", "sin(x)*cos(y)+sin(y)*cos(z)+sin(z)*cos(x)", -3.1416, 3.1416},
    {"Cayley cubic", "4*(x^2+y^2+z^2)+16*x*y*z-1", -1.5, 1.5},
    {"sphere touching the faces", "x^2+y^2+z^2-1", -1, 1},
    {"sphere leaving the box", "x^2+y^2+z^2-1.44", -1, 1},
    {"planes through nodes", "(x-0.5)*(y+0.25)*z", -1, 1},
    {"zero on half the box", "max(x;0)", -1, 1},
    {"zero inside a ball", "max(x^2+y^2+z^2-0.25;0)", -1, 1, 0, 0, true},
    {"fault in the first layer's corner", "ln(2.7-x+y+z)*(x^2+y^2+z^2-0.25)", -1, 1, 0, 0, true},
    {"fault in the last corner", "sqrt(2.7-x-y-z)*(x^2+y^2+z^2-0.25)", -1, 1, 0, 0, true},
    {"parameters", "x^2+y^2+z^2-k+n*z", -1, 1, 0.3, 0.5, true},
    {"no surface", "x^2+y^2+z^2+k", -1, 1, 0.5, 0, true},
    {"no surface, negative", "-(x^2+y^2+z^2)-1", -1, 1, 0, 0, true},
};

SurfaceParams ParamsOf(const TPruningCase& c, int nodalPoints) {
    SurfaceParams params =
        test::Box(c.lower, c.upper, c.lower, 0.8 * c.upper, c.lower, c.upper, nodalPoints);
    params.Formula = c.formula;
    params.K = c.k;
    params.N = c.n;
    return params;
}

// The pruned sampling writes the very files of the dense one, refuses and
// faults alike (the first fault at the same node), and the counts do not
// depend on the threads.
TEST(PrunedMesh, WritesTheDenseFilesAndFaultsAlike) {
    for (const TPruningCase& c : Cases) {
        const TCompiledFormula compiled = Compile(c.formula);
        for (const int nodalPoints : {2, 3, 10, 19, 42}) {
            const SurfaceParams params = ParamsOf(c, nodalPoints);
            for (const bool closed : {false, true}) {
                const TMeshRun dense = RunBoth(params, compiled, TMeshSampling::Dense, closed, 1);
                std::uint64_t evaluated = 0;
                for (const int threads : {1, 2, 3}) {
                    SCOPED_TRACE(testing::Message()
                                 << c.name << ", " << nodalPoints << " nodal points, closed "
                                 << closed << ", threads " << threads);
                    const TMeshRun pruned =
                        RunBoth(params, compiled, TMeshSampling::Pruned, closed, threads);
                    ASSERT_EQ(pruned.result.error, dense.result.error);
                    if (dense.result.error == TMeshError::Fault) {
                        ExpectSameFault(pruned.result.fault, dense.result.fault);
                        continue;
                    }
                    EXPECT_TRUE(pruned.stl == dense.stl);
                    EXPECT_TRUE(pruned.ply == dense.ply);
                    EXPECT_TRUE(pruned.obj == dense.obj);
                    if (dense.stl.size() == 84) { // no triangle: the range names the sign
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(pruned.result.samples.smallest),
                                  std::bit_cast<std::uint64_t>(dense.result.samples.smallest));
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(pruned.result.samples.largest),
                                  std::bit_cast<std::uint64_t>(dense.result.samples.largest));
                    }
                    EXPECT_LE(pruned.result.evaluatedNodes, dense.result.evaluatedNodes);
                    if (threads == 1) {
                        evaluated = pruned.result.evaluatedNodes;
                    }
                    EXPECT_EQ(pruned.result.evaluatedNodes, evaluated);
                    if (c.sparse && nodalPoints >= 42) {
                        EXPECT_GT(pruned.result.skippedBlocks, 0U);
                        EXPECT_LT(pruned.result.evaluatedNodes, dense.result.evaluatedNodes);
                    }
                }
                EXPECT_EQ(dense.result.skippedBlocks, 0U);
            }
        }
    }
}

// Larger grids, where blocks are skipped at every size of the split and
// rows are left out whole, on the surfaces that leave the most out.
TEST(PrunedMesh, WritesTheDenseFilesOnLargerGrids) {
    const std::pair<TPruningCase, int> large[] = {
        {Cases[1], 301}, {Cases[3], 301}, {Cases[10], 129}, {Cases[12], 129}, {Cases[13], 129}};
    for (const auto& [c, nodalPoints] : large) {
        const TCompiledFormula compiled = Compile(c.formula);
        {
            const SurfaceParams params = ParamsOf(c, nodalPoints);
            for (const bool closed : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << nodalPoints
                                                << " nodal points, closed " << closed);
                const int threads = closed ? 2 : 1;
                // The normals' files at the smaller grids only, for time.
                const bool obj = nodalPoints < 200;
                const TMeshRun dense =
                    RunBoth(params, compiled, TMeshSampling::Dense, closed, threads, obj);
                const TMeshRun pruned =
                    RunBoth(params, compiled, TMeshSampling::Pruned, closed, threads, obj);
                ASSERT_EQ(pruned.result.error, dense.result.error);
                if (dense.result.error == TMeshError::Fault) {
                    ExpectSameFault(pruned.result.fault, dense.result.fault);
                    continue;
                }
                EXPECT_GT(dense.stl.size(), 84U);
                EXPECT_TRUE(pruned.stl == dense.stl);
                EXPECT_TRUE(pruned.ply == dense.ply);
                EXPECT_TRUE(pruned.obj == dense.obj);
            }
        }
    }
}

// Every block the split skips keeps its promise: each of its nodes, sampled
// by the point evaluator, neither faults nor has another sign. Random
// formulas over the whole language, random boxes and parameters.
TEST(PrunedMesh, SkippedBlocksHaveTheSignTheyPromise) {
    test::TRandomFormula random(20261217);
    std::uint64_t checked = 0;
    for (int round = 0; round < 300; ++round) {
        const std::string formula = random.Next(random.Integer(1, 4));
        TCompiledFormula compiled;
        if (!test::TryCompile(formula, compiled)) {
            continue;
        }
        SurfaceParams params;
        params.DefX1 = random.Uniform(-3.0, 3.0);
        params.DefY1 = random.Uniform(-3.0, 3.0);
        params.DefZ1 = random.Uniform(-3.0, 3.0);
        params.DefX2 = params.DefX1 + random.Uniform(0.05, 4.0);
        params.DefY2 = params.DefY1 + random.Uniform(0.05, 4.0);
        params.DefZ2 = params.DefZ1 + random.Uniform(0.05, 4.0);
        params.NodalPoints = random.Integer(2, 30);
        TFormulaVariables vars;
        vars.K = random.Uniform(-2.0, 2.0);
        vars.N = random.Uniform(-2.0, 2.0);
        vars.R = random.Integer(-3, 3);
        vars.S = random.Uniform(0.0, 3.0);
        vars.T = random.Uniform(-1.0, 1.0);
        const TMeshAxes axes = MeshAxes(params);
        if (axes.overflowLayer || axes.x.size() < 2 || axes.y.size() < 2 || axes.z.size() < 2) {
            continue;
        }
        SCOPED_TRACE(testing::Message()
                     << formula << " over x " << params.DefX1 << " .. " << params.DefX2 << ", y "
                     << params.DefY1 << " .. " << params.DefY2 << ", z " << params.DefZ1 << " .. "
                     << params.DefZ2 << ", " << params.NodalPoints);
        TBandBlocks band;
        std::vector<TBlockSign> scratch;
        for (int b = 0; b < BlockCount(axes.z.size()); ++b) {
            ClassifyBand(axes, compiled, vars, b, band, scratch);
            for (int p = 0; p < band.rows; ++p) {
                for (int q = 0; q < band.columns; ++q) {
                    const TBlockSign sign = band.At(p, q);
                    if (sign == TBlockSign::Sampled) {
                        continue;
                    }
                    const auto end = [](int block, std::size_t nodes) {
                        return std::min<std::size_t>(std::size_t(block + 1) * BlockCells,
                                                     nodes - 1);
                    };
                    for (std::size_t k = std::size_t(b) * BlockCells; k <= end(b, axes.z.size());
                         ++k) {
                        for (std::size_t i = std::size_t(p) * BlockCells;
                             i <= end(p, axes.x.size()); ++i) {
                            for (std::size_t j = std::size_t(q) * BlockCells;
                                 j <= end(q, axes.y.size()); ++j) {
                                vars.X = axes.x[i];
                                vars.Y = axes.y[j];
                                vars.Z = axes.z[k];
                                TFormulaError error = TFormulaError::None;
                                double value = 0.0;
                                try {
                                    value = EvaluateFormula(compiled, vars, error);
                                } catch (const TArithmeticFault&) {
                                    ADD_FAILURE()
                                        << "a fault at node " << i << " " << j << " " << k;
                                    return;
                                }
                                ASSERT_EQ(error, TFormulaError::None);
                                if (sign == TBlockSign::Positive) {
                                    ASSERT_GT(value, 0.0) << i << " " << j << " " << k;
                                } else {
                                    ASSERT_LT(value, 0.0) << i << " " << j << " " << k;
                                }
                                ++checked;
                            }
                        }
                    }
                }
            }
        }
    }
    // The formulas must have left blocks to check, or the test proves nothing.
    EXPECT_GT(checked, 10000U);
}

// Every node a pruned sampler writes, in any layer, lies in the pieces
// WrittenNodes bounds the working layers by; and a row it writes in the
// first or last layer is whole there. The table of surfaces and random
// formulas, with and without the normals' halo.
TEST(PrunedMesh, WrittenNodesHoldEveryNodeTheSamplerWrites) {
    struct TJob {
        std::string formula;
        SurfaceParams params;
        TFormulaVariables vars;
    };
    std::vector<TJob> jobs;
    for (const TPruningCase& c : Cases) {
        TFormulaVariables vars;
        vars.K = c.k;
        vars.N = c.n;
        jobs.push_back({c.formula, ParamsOf(c, 61), vars});
    }
    // Two small balls at a distance apart along y: gaps of every length
    // between the pieces of a row, around the length up to which the
    // sampler evaluates a gap with its neighbours.
    for (double apart = 0.2; apart < 0.8; apart += 0.025) {
        TJob job{"min(x^2+(y-k)^2+z^2-0.01;x^2+(y+k)^2+z^2-0.01)",
                 test::Box(-1, 1, -1, 1, -1, 1, 81),
                 {}};
        job.vars.K = apart;
        jobs.push_back(job);
    }
    test::TRandomFormula random(20261216);
    for (int round = 0; round < 150; ++round) {
        TJob job{random.Next(random.Integer(1, 4)), {}, {}};
        job.params.DefX1 = random.Uniform(-3.0, 3.0);
        job.params.DefY1 = random.Uniform(-3.0, 3.0);
        job.params.DefZ1 = random.Uniform(-3.0, 3.0);
        job.params.DefX2 = job.params.DefX1 + random.Uniform(0.05, 4.0);
        job.params.DefY2 = job.params.DefY1 + random.Uniform(0.05, 4.0);
        job.params.DefZ2 = job.params.DefZ1 + random.Uniform(0.05, 4.0);
        job.params.NodalPoints = random.Integer(2, 60);
        job.vars.K = random.Uniform(-2.0, 2.0);
        job.vars.N = random.Uniform(-2.0, 2.0);
        jobs.push_back(job);
    }
    std::uint64_t pieces = 0;
    for (const TJob& job : jobs) {
        TCompiledFormula compiled;
        if (CompileFormula(job.formula, compiled) != TFormulaError::None) {
            continue;
        }
        const TMeshAxes axes = MeshAxes(job.params);
        if (axes.overflowLayer || axes.x.size() < 2 || axes.y.size() < 2 || axes.z.size() < 2) {
            continue;
        }
        const std::vector<TBandBlocks> bands = ClassifyBands(axes, compiled, job.vars, 1);
        for (const int halo : {0, 1}) {
            SCOPED_TRACE(testing::Message() << job.formula << " at " << job.params.NodalPoints
                                            << " nodal points, halo " << halo);
            const TRowPieces written = WrittenNodes(axes, halo, bands, true);
            ASSERT_EQ(written.start.size(), axes.x.size() + 1);
            TPrunedSampler sampler(axes, compiled, job.vars, halo, bands);
            std::vector<double> values(axes.x.size() * axes.y.size());
            std::vector<TRowFill> fills(axes.x.size());
            std::vector<TRowSegment> segments;
            const int last = static_cast<int>(axes.z.size()) - 1;
            for (int k = 0; k <= last; ++k) {
                TLayerRows rows;
                rows.fills = fills.data();
                rows.rows = axes.x.size();
                rows.columns = axes.y.size();
                segments.clear();
                rows.segments = &segments;
                TMeshFault fault;
                if (!sampler.SampleRows(k, values.data(), axes.y.size(), rows, fault)) {
                    break; // a fault ends the job's sampling
                }
                for (std::size_t i = 0; i < axes.x.size(); ++i) {
                    const auto first = written.pieces.begin() + written.start[i];
                    const auto end = written.pieces.begin() + written.start[i + 1];
                    if (fills[i] != TRowFill::Written) {
                        continue;
                    }
                    ASSERT_NE(first, end) << "row " << i << " of layer " << k;
                    if (k == 0 || k == last) {
                        EXPECT_EQ(end - first, 1) << "row " << i << " of layer " << k;
                        EXPECT_EQ(first->first, 0U);
                        EXPECT_EQ(first->end, axes.y.size());
                    }
                }
                for (const TRowSegment& segment : segments) {
                    if (segment.fill != TRowFill::Written) {
                        continue;
                    }
                    const std::size_t i = static_cast<std::size_t>(segment.row);
                    const bool inside =
                        std::any_of(written.pieces.begin() + written.start[i],
                                    written.pieces.begin() + written.start[i + 1],
                                    [&](const TRowPieces::TPiece& piece) {
                                        return piece.first <= std::uint32_t(segment.first) &&
                                               std::uint32_t(segment.end) <= piece.end;
                                    });
                    ASSERT_TRUE(inside) << "nodes " << segment.first << " .. " << segment.end
                                        << " of row " << i << " of layer " << k;
                    ++pieces;
                }
            }
        }
    }
    EXPECT_GT(pieces, 10000U);
}

// A small surface in a large grid: the pruned job counts only the pages of
// the nodes its sampler and extraction write, far below whole layers; it
// runs, and writes the dense job's files, within a budget that whole layers
// exceed (the dense job is refused there, as before); one byte less than
// its own count is refused before any work. Open and closed, with normals,
// one to three threads, and a surface that the box cuts at a corner.
TEST(PrunedMesh, WorkingLayersFollowTheSurface) {
    struct TRow {
        const char* name;
        const char* formula;
        bool closed;
        bool normals;
        int threads;
    };
    const TRow rows[] = {
        {"small sphere", "x^2+y^2+z^2-0.0025", false, false, 1},
        {"small sphere, closed, normals", "x^2+y^2+z^2-0.0025", true, true, 2},
        {"ball cut by a corner", "(x-0.95)^2+(y+0.95)^2+(z-0.95)^2-0.01", false, true, 3},
        {"ball cut by a corner, closed", "(x-0.95)^2+(y+0.95)^2+(z-0.95)^2-0.01", true, false, 2},
    };
    if (SmallPage() > 4096) {
        GTEST_SKIP() << "pages this large hold too many of a small grid's rows to show it";
    }
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        SurfaceParams params = test::Box(-1, 1, -1, 1, -1, 1, 301);
        params.Formula = row.formula;
        const TCompiledFormula compiled = Compile(row.formula);
        const TMeshAxes axes = MeshAxes(params);
        const TMeshShape shape = MeshShape(axes, row.closed, row.normals);
        const std::uint64_t whole = std::uint64_t(row.threads) *
                                    TSlabExtractor::WorkingBytes(shape.nx, shape.ny, row.normals);
        const std::optional<std::uint64_t> estimate =
            EstimateMeshTriangles(axes, compiled, row.closed);
        ASSERT_TRUE(estimate.has_value());
        const std::uint64_t perTriangle =
            MeshBytesPerTriangle + (row.normals ? MeshNormalBytesPerTriangle : 0);

        const auto run = [&](TMeshSampling sampling, std::uint64_t budget, TMesh& mesh) {
            TMeshOptions options;
            options.sampling = sampling;
            options.closed = row.closed;
            options.normals = row.normals;
            options.threads = row.threads;
            options.memoryBudget = budget;
            return BuildMesh(params, compiled, options, mesh);
        };
        TMesh dense;
        ASSERT_EQ(run(TMeshSampling::Dense, 0, dense).error, TMeshError::None);
        ASSERT_FALSE(dense.triangles.empty());
        TMesh pruned;
        const TMeshResult free = run(TMeshSampling::Pruned, 0, pruned);
        ASSERT_EQ(free.error, TMeshError::None);
        EXPECT_LT(8 * free.workingBytes, whole);

        const std::uint64_t fits = free.workingBytes + *estimate * perTriangle;
        ASSERT_LT(fits, whole);
        const TMeshResult within = run(TMeshSampling::Pruned, fits, pruned);
        ASSERT_EQ(within.error, TMeshError::None);
        EXPECT_EQ(within.workingBytes, free.workingBytes);
        const TMeshFormat format = row.normals ? TMeshFormat::Obj : TMeshFormat::StlBinary;
        EXPECT_TRUE(Written(pruned, format) == Written(dense, format));
        EXPECT_EQ(run(TMeshSampling::Pruned, fits - 1, pruned).error, TMeshError::TooLarge);
        EXPECT_TRUE(pruned.triangles.empty());
        const TMeshResult denseWithin = run(TMeshSampling::Dense, fits, dense);
        EXPECT_EQ(denseWithin.error, TMeshError::TooLarge);
        EXPECT_EQ(denseWithin.workingBytes, whole);
    }
}

// The sparse working layers are address space taken before any work: where
// a limit of it (ulimit -v) leaves too little, the job is refused as too
// large, not ended by a failed allocation; without the limit it runs.
TEST(PrunedMesh, AnAddressSpaceLimitRefusesTheJobUpFront) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    ASSERT_TRUE(statm >> pages);
    const std::uint64_t mapped = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // Room for the classification and the sampler, not for one thread's
    // layers of a 2001 grid (some 170 MB of address space).
    const std::uint64_t limit = mapped + (std::uint64_t{96} << 20);
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < limit) {
        GTEST_SKIP() << "the address space is limited below the test's limit already";
    }
    if (mapped > (std::uint64_t{1} << 40)) {
        GTEST_SKIP() << "this process maps too much address space for a limit";
    }
    SurfaceParams params = test::Box(-1, 1, -1, 1, -1, 1, 2001);
    params.Formula = "x^2+y^2+z^2-0.0025";
    const TCompiledFormula compiled = Compile(params.Formula);
    TMeshOptions options;
    options.threads = 1;
    options.memoryBudget = std::uint64_t{1} << 30;
    TMesh mesh;
    rlimit lowered = saved;
    lowered.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
    const TMeshResult limited = BuildMesh(params, compiled, options, mesh);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_EQ(limited.error, TMeshError::TooLarge);
    EXPECT_TRUE(mesh.triangles.empty());
    const TMeshResult free = BuildMesh(params, compiled, options, mesh);
    EXPECT_EQ(free.error, TMeshError::None);
    EXPECT_FALSE(mesh.triangles.empty());
    EXPECT_LT(free.workingBytes, std::uint64_t{96} << 20);
}

} // namespace
} // namespace zeroset
