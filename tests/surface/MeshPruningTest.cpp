#include "surface/MeshPruning.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaEvaluator.h"
#include "surface/Mesh.h"
#include "surface/MeshWriters.h"
#include "tests/expr/RandomFormula.h"
#include "tests/support/TestSupport.h"

#include <bit>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <tuple>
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
        if (CompileFormula(formula, compiled) != TFormulaError::None) {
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

} // namespace
} // namespace zeroset
