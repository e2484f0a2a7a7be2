#include "surface/Mesh.h"

#include "common/StopRequest.h"
#include "expr/FormulaEvaluator.h"
#include "surface/MeshStats.h"
#include "surface/SurfaceError.h"
#include "tests/support/TestSupport.h"
#include "tests/surface/MeshTestSupport.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>

namespace zeroset {
namespace {

using test::Box;
using test::CountDegenerate;
using test::CountEdges;
using test::SignedVolume;

using test::DefaultFormula;

struct TSurfaceCase {
    const char* name;
    const char* formula;
    double lower;
    double upper;
    int nodalPoints;
    bool insideBox; // the surface closes inside the box
};

// Grids whose sides differ would catch swapped loop bounds: the sphere that
// leaves the box and the cone get a shorter z side.
const TSurfaceCase Surfaces[] = {
    {"sphere", "x^2+y^2+z^2-0.49", -1, 1, 30, true},
    {"torus", "(x^2+y^2+z^2+0.25-0.04)^2-(x^2+y^2)", -1, 1, 41, true},
    {"default formula", DefaultFormula, -1, 1, 30, false},
    {"gyroid", "sin(x)*cos(y)+sin(y)*cos(z)+sin(z)*cos(x)", -3.1416, 3.1416, 40, false},
    {"cone, apex on a node", "x^2+y^2-z^2", -1, 1, 21, false},
    {"Cayley cubic", "4*(x^2+y^2+z^2)+16*x*y*z-1", -1.5, 1.5, 61, false},
    {"sphere leaving the box", "x^2+y^2+z^2-1.44", -1, 1, 25, false},
};

class MeshTest : public ::testing::Test {
protected:
    static TCompiledFormula Compile(const std::string& formula) {
        TCompiledFormula compiled;
        EXPECT_EQ(CompileFormula(formula, compiled), TFormulaError::None) << formula;
        return compiled;
    }

    static SurfaceParams ParamsOf(const TSurfaceCase& surface) {
        SurfaceParams params = Box(surface.lower, surface.upper, surface.lower, surface.upper,
                                   surface.lower, surface.upper, surface.nodalPoints);
        params.Formula = surface.formula;
        return params;
    }

    static TMesh Build(const SurfaceParams& params, bool closed, int threads, int minSlabLayers = 0,
                       bool normals = false) {
        TMeshOptions options;
        options.closed = closed;
        options.threads = threads;
        options.minSlabLayers = minSlabLayers;
        options.normals = normals;
        TMesh mesh;
        const TMeshResult result = BuildMesh(params, Compile(params.Formula), options, mesh);
        EXPECT_EQ(result.error, TMeshError::None) << params.Formula;
        return mesh;
    }
};

// Whether a point lies in one of the six faces of the sampled box.
struct TBoxFaces {
    TMeshAxes axes;
    int FacesOf(const TVector3& p) const {
        return (p.x == axes.x.front() ? 1 : 0) | (p.x == axes.x.back() ? 2 : 0) |
               (p.y == axes.y.front() ? 4 : 0) | (p.y == axes.y.back() ? 8 : 0) |
               (p.z == axes.z.front() ? 16 : 0) | (p.z == axes.z.back() ? 32 : 0);
    }
};

TEST_F(MeshTest, OpenSurfacesPairEverySideExceptOnTheBoxFaces) {
    for (const TSurfaceCase& surface : Surfaces) {
        SCOPED_TRACE(surface.name);
        const SurfaceParams params = ParamsOf(surface);
        const TMesh mesh = Build(params, false, 1);
        ASSERT_GT(mesh.triangles.size(), 100U);
        const auto census = CountEdges(mesh);
        EXPECT_TRUE(census.unbalanced.empty()) << census.unbalanced.size() << " sides";
        EXPECT_TRUE(census.repeated.empty()) << census.repeated.size() << " sides";
        EXPECT_EQ(CountDegenerate(mesh), 0);
        EXPECT_EQ(test::CountCoincident(mesh), 0);
        const TMeshSides sides = CountMeshSides(mesh);
        EXPECT_EQ(sides.open, census.open.size());
        EXPECT_EQ(sides.Closed(), surface.insideBox);
        const TBoxFaces box{MeshAxes(params)};
        int offFace = 0;
        for (const auto& [a, b] : census.open) {
            if ((box.FacesOf(mesh.vertices[a]) & box.FacesOf(mesh.vertices[b])) == 0) {
                ++offFace;
            }
        }
        EXPECT_EQ(offFace, 0) << "open sides off the box faces";
        if (surface.insideBox) {
            EXPECT_TRUE(census.open.empty());
            EXPECT_GT(SignedVolume(mesh), 0.0);
        } else {
            EXPECT_FALSE(census.open.empty());
        }
    }
}

// The part of the sampled box where F < 0, estimated from the midpoints of
// a grid `fine` times finer than the mesh's.
double NegativeVolume(const SurfaceParams& params, int fine) {
    const TMeshAxes axes = MeshAxes(params);
    TCompiledFormula compiled;
    EXPECT_EQ(CompileFormula(params.Formula, compiled), TFormulaError::None);
    const double lower[3] = {axes.x.front(), axes.y.front(), axes.z.front()};
    const double upper[3] = {axes.x.back(), axes.y.back(), axes.z.back()};
    int counts[3];
    double steps[3];
    for (int a = 0; a < 3; ++a) {
        counts[a] = static_cast<int>(std::lround((upper[a] - lower[a]) / axes.h)) * fine;
        steps[a] = (upper[a] - lower[a]) / counts[a];
    }
    TFormulaVariables vars;
    long negative = 0;
    for (int k = 0; k < counts[2]; ++k) {
        vars.Z = lower[2] + (k + 0.5) * steps[2];
        for (int i = 0; i < counts[0]; ++i) {
            vars.X = lower[0] + (i + 0.5) * steps[0];
            for (int j = 0; j < counts[1]; ++j) {
                vars.Y = lower[1] + (j + 0.5) * steps[1];
                TFormulaError error = TFormulaError::None;
                negative += EvaluateFormula(compiled, vars, error) < 0.0 ? 1 : 0;
            }
        }
    }
    return double(negative) * steps[0] * steps[1] * steps[2];
}

double BoxVolume(const SurfaceParams& params) {
    const TMeshAxes axes = MeshAxes(params);
    return (axes.x.back() - axes.x.front()) * (axes.y.back() - axes.y.front()) *
           (axes.z.back() - axes.z.front());
}

TEST_F(MeshTest, ClosedOptionEnclosesTheNegativePartOfTheBox) {
    for (const TSurfaceCase& surface : Surfaces) {
        SCOPED_TRACE(surface.name);
        const SurfaceParams params = ParamsOf(surface);
        const TMesh mesh = Build(params, true, 1);
        const auto census = CountEdges(mesh);
        EXPECT_TRUE(census.open.empty()) << census.open.size() << " open sides";
        EXPECT_TRUE(census.unbalanced.empty()) << census.unbalanced.size() << " sides";
        EXPECT_TRUE(census.repeated.empty()) << census.repeated.size() << " sides";
        EXPECT_EQ(CountDegenerate(mesh), 0);
        EXPECT_EQ(test::CountCoincident(mesh), 0);
        const double volume = SignedVolume(mesh);
        EXPECT_NEAR(volume, NegativeVolume(params, 2), 0.01 * BoxVolume(params));
        if (surface.insideBox) {
            // Nothing to cap: the same mesh as the open surface.
            const TMesh open = Build(params, false, 1);
            EXPECT_EQ(open.vertices, mesh.vertices);
            EXPECT_EQ(open.triangles, mesh.triangles);
        }
    }
}

// Each triangle's normal, (b - a) x (c - a), points to where F grows: F a
// quarter step ahead of its centre exceeds F a quarter step behind. (The caps
// of a closed mesh point out of the box, where everything counts as
// positive, and are left out.)
TEST_F(MeshTest, NormalsPointTowardIncreasingF) {
    for (const TSurfaceCase& surface : Surfaces) {
        SCOPED_TRACE(surface.name);
        const SurfaceParams params = ParamsOf(surface);
        const TCompiledFormula compiled = Compile(params.Formula);
        const TBoxFaces box{MeshAxes(params)};
        const double delta = 0.25 * box.axes.h;
        for (const bool closed : {false, true}) {
            const TMesh mesh = Build(params, closed, 1);
            int agree = 0;
            int checked = 0;
            for (const auto& t : mesh.triangles) {
                const TVector3& a = mesh.vertices[t[0]];
                const TVector3& b = mesh.vertices[t[1]];
                const TVector3& c = mesh.vertices[t[2]];
                if ((box.FacesOf(a) & box.FacesOf(b) & box.FacesOf(c)) != 0) {
                    continue;
                }
                TVector3 n = test::Cross(test::Minus(b, a), test::Minus(c, a));
                const double length = std::sqrt(test::Dot(n, n));
                n = {n.x / length, n.y / length, n.z / length};
                const TVector3 centre{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3,
                                      (a.z + b.z + c.z) / 3};
                const auto f = [&](double sign) {
                    TFormulaVariables vars;
                    vars.X = centre.x + sign * delta * n.x;
                    vars.Y = centre.y + sign * delta * n.y;
                    vars.Z = centre.z + sign * delta * n.z;
                    TFormulaError error = TFormulaError::None;
                    return EvaluateFormula(compiled, vars, error);
                };
                agree += f(1) > f(-1) ? 1 : 0;
                ++checked;
            }
            EXPECT_GT(agree, checked * 0.98) << (closed ? "closed" : "open");
        }
    }
}

// Integer nodes and formulas with integer values: crossings fall on nodes
// everywhere, in arrangements the merging of vertices has to handle. A sheet
// of zeros with positive nodes on both sides, (x-2)^2, encloses nothing and
// leaves nothing.
// Central differences of a sphere's samples are exact up to rounding, and
// linear along each axis: every normal is the radial direction at its vertex.
// At the cone's apex, a node, F's gradient vanishes and the normal is zero.
TEST_F(MeshTest, GradientNormalsOfASphereAreRadial) {
    const TVector3 c{0.1, -0.2, 0.05};
    SurfaceParams params = Box(-1, 1, -1, 1, -0.8, 0.9, 41);
    params.Formula = "(x-0.1)^2+(y+0.2)^2+(z-0.05)^2-0.36";
    for (const bool closed : {false, true}) {
        const TMesh mesh = Build(params, closed, 2, 1, true);
        ASSERT_EQ(mesh.normals.size(), mesh.vertices.size());
        ASSERT_GT(mesh.vertices.size(), 1000U);
        double worst = 1.0;
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
            const TVector3 r = test::Minus(mesh.vertices[v], c);
            const double length = std::sqrt(test::Dot(r, r));
            const TVector3& n = mesh.normals[v];
            EXPECT_NEAR(test::Dot(n, n), 1.0, 1e-12);
            worst = std::min(worst, test::Dot(n, r) / length);
        }
        EXPECT_GT(worst, 1.0 - 1e-9) << closed;
    }
    // Steps of 0.25 add up exactly: the apex is the node (0, 0, 0).
    SurfaceParams cone = Box(-1, 1, -1, 1, -1, 1, 9);
    cone.Formula = "x^2+y^2-z^2";
    const TMesh mesh = Build(cone, false, 1, 0, true);
    const auto apex = std::find(mesh.vertices.begin(), mesh.vertices.end(), TVector3{});
    ASSERT_NE(apex, mesh.vertices.end());
    EXPECT_EQ(mesh.normals[std::size_t(apex - mesh.vertices.begin())], TVector3{});
}

TEST_F(MeshTest, ZerosOnNodesKeepTheMeshPaired) {
    const char* const formulas[] = {
        "x+y-z-1", "x*x+y*y-z*z", "x*y*z",   "(x-1)*(y+2)", "x*y-z", "(x-1)^2+(y+1)^2+z^2-25",
        "x^2-4",   "x*x-y*y+z",   "(x-2)^2", "x*x*y*y",
    };
    for (const char* formula : formulas) {
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(std::string(formula) + (closed ? " closed" : " open"));
            SurfaceParams params = Box(-6, 6, -5, 5, -6, 4, 13);
            params.Formula = formula;
            const TMesh mesh = Build(params, closed, 1);
            const auto census = CountEdges(mesh);
            EXPECT_TRUE(census.unbalanced.empty()) << census.unbalanced.size() << " sides";
            EXPECT_TRUE(census.repeated.empty()) << census.repeated.size() << " sides";
            EXPECT_EQ(CountDegenerate(mesh), 0);
            EXPECT_EQ(test::CountCoincident(mesh), 0);
            if (closed) {
                EXPECT_TRUE(census.open.empty()) << census.open.size() << " open sides";
            }
            const bool sheet = std::string(formula) == "(x-2)^2";
            EXPECT_EQ(mesh.triangles.empty(), sheet);
        }
    }
}

// Random polynomials with small integer coefficients on integer nodes: zeros
// on nodes in arrangements no one would think of. Where two sheets of the
// zero set cross along a line of nodes, the four sheets meeting there share
// its sides, twice in each direction; every side still has as many uses in
// one direction as in the other, so the mesh has no hole.
TEST_F(MeshTest, RandomLatticePolynomialsKeepTheMeshPaired) {
    std::mt19937 engine(2024);
    const auto integer = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(engine);
    };
    const char* const monomials[] = {"1",   "x",   "y",   "z",     "x*y",   "y*z",  "x*z",
                                     "x*x", "y*y", "z*z", "x*y*z", "x*x*y", "z*z*z"};
    for (int n = 0; n < 60; ++n) {
        std::string formula = "0";
        for (int term = integer(2, 5); term > 0; --term) {
            // Appended piece by piece: chains of + on strings trip a false
            // -Wrestrict warning of GCC 12.
            formula.append(integer(0, 1) != 0 ? "+" : "-");
            formula.append(std::to_string(integer(1, 3)));
            formula.append("*");
            formula.append(monomials[integer(0, int(std::size(monomials)) - 1)]);
        }
        const bool closed = n % 2 == 1;
        SCOPED_TRACE(formula + (closed ? " closed" : " open"));
        SurfaceParams params = Box(-4, 4, -3, 5, -4, 3, 9);
        params.Formula = formula;
        const TMesh mesh = Build(params, closed, 1 + n % 3);
        const auto census = CountEdges(mesh);
        EXPECT_TRUE(census.unbalanced.empty()) << census.unbalanced.size() << " sides";
        EXPECT_EQ(CountDegenerate(mesh), 0);
        EXPECT_EQ(test::CountCoincident(mesh), 0);
        const TMeshSides sides = CountMeshSides(mesh);
        EXPECT_EQ(sides.open, census.open.size());
        EXPECT_EQ(sides.repeated, census.repeated.size());
        EXPECT_EQ(sides.unbalanced, 0U);
        if (closed) {
            EXPECT_TRUE(census.open.empty()) << census.open.size() << " open sides";
        }
        const TBoxFaces box{MeshAxes(params)};
        for (const auto& [a, b] : census.open) {
            ASSERT_NE(box.FacesOf(mesh.vertices[a]) & box.FacesOf(mesh.vertices[b]), 0);
        }
    }
}

// The same points bit for bit (memcmp is not to be given the null data of
// an empty vector, even for no bytes).
bool SameBits(const std::vector<TVector3>& a, const std::vector<TVector3>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(TVector3)) == 0);
}

bool SameBits(const TMesh& a, const TMesh& b) {
    return a.triangles == b.triangles && SameBits(a.vertices, b.vertices) &&
           SameBits(a.normals, b.normals);
}

TEST_F(MeshTest, SameMeshWhateverTheThreads) {
    for (const TSurfaceCase& surface : Surfaces) {
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(std::string(surface.name) + (closed ? " closed" : " open"));
            const SurfaceParams params = ParamsOf(surface);
            const TMesh one = Build(params, closed, 1);
            EXPECT_TRUE(SameBits(one, Build(params, closed, 2)));
            EXPECT_TRUE(SameBits(one, Build(params, closed, 3)));
            // Slabs down to one cell layer: every layer is some slab's edge.
            for (const int threads : {2, 3}) {
                EXPECT_TRUE(SameBits(one, Build(params, closed, threads, 1))) << threads;
            }
            // Normals read two layers ahead, and change nothing else.
            TMesh withNormals = Build(params, closed, 1, 0, true);
            ASSERT_EQ(withNormals.normals.size(), withNormals.vertices.size());
            for (const int threads : {2, 3}) {
                EXPECT_TRUE(SameBits(withNormals, Build(params, closed, threads, 1, true)))
                    << threads;
            }
            withNormals.normals.clear();
            EXPECT_TRUE(SameBits(one, withNormals));
        }
    }
}

// The range of the samples is the smallest and largest F over the nodes, as
// EvaluateFormula gives them node by node, whatever the threads and slabs;
// the padding of a closed mesh (positive, smaller than F here) is no sample,
// and F = -0 at a node reads as +0. The box's sides differ, so that swapped
// loop bounds show.
TEST_F(MeshTest, SampleRangeIsTheExtremesOfTheNodesWhateverTheThreads) {
    const char* const formulas[] = {"x^2+y^2+z^2+5", "-(x^2+y^2+z^2)", "x-2*y+z*z-0.3"};
    for (const char* formula : formulas) {
        SurfaceParams params = Box(-1, 1, -0.5, 0.5, -0.75, 0.75, 17);
        params.Formula = formula;
        const TCompiledFormula compiled = Compile(formula);
        const TMeshAxes axes = MeshAxes(params);
        double smallest = std::numeric_limits<double>::infinity();
        double largest = -smallest;
        for (const double z : axes.z) {
            for (const double x : axes.x) {
                for (const double y : axes.y) {
                    TFormulaError error = TFormulaError::None;
                    const double value = EvaluateFormula(compiled, {x, y, z}, error);
                    ASSERT_EQ(error, TFormulaError::None);
                    smallest = std::min(smallest, value);
                    largest = std::max(largest, value);
                }
            }
        }
        for (const int threads : {1, 2, 3}) {
            for (const bool closed : {false, true}) {
                SCOPED_TRACE(std::string(formula) + ", " + std::to_string(threads) + " threads" +
                             (closed ? ", closed" : ""));
                TMeshOptions options;
                options.threads = threads;
                options.closed = closed;
                options.minSlabLayers = 1;
                TMesh mesh;
                const TMeshResult result = BuildMesh(params, compiled, options, mesh);
                ASSERT_EQ(result.error, TMeshError::None);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(result.samples.smallest),
                          std::bit_cast<std::uint64_t>(smallest + 0.0));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(result.samples.largest),
                          std::bit_cast<std::uint64_t>(largest + 0.0));
            }
        }
    }
    // A fault leaves the range empty.
    SurfaceParams params = Box(-1, 1, -1, 1, -1, 1, 9);
    TMesh mesh;
    EXPECT_TRUE(BuildMesh(params, Compile("1/x"), TMeshOptions{}, mesh).samples.Empty());
}

// The first node that fails in the order z, x, y, found with EvaluateFormula
// node by node.
TMeshFault FirstFaultByNodes(const SurfaceParams& params, const TCompiledFormula& compiled) {
    const TMeshAxes axes = MeshAxes(params);
    TMeshFault fault;
    TFormulaVariables vars;
    for (std::size_t k = 0; k < axes.z.size(); ++k) {
        for (std::size_t i = 0; i < axes.x.size(); ++i) {
            for (std::size_t j = 0; j < axes.y.size(); ++j) {
                vars = {axes.x[i], axes.y[j], axes.z[k]};
                try {
                    EvaluateFormula(compiled, vars, fault.error);
                } catch (const TArithmeticFault& raised) {
                    fault.arithmetic = raised.Kind();
                }
                if (fault.Happened()) {
                    fault.i = int(i);
                    fault.j = int(j);
                    fault.k = int(k);
                    fault.point = {vars.X, vars.Y, vars.Z};
                    return fault;
                }
            }
        }
    }
    return fault;
}

// Formulas that fail in a few places of the box, late layers among them, so
// that with several threads a later slab meets its fault first.
TEST_F(MeshTest, FirstFaultInSamplingOrderEndsTheJob) {
    const char* const formulas[] = {
        // ln of a non-positive number in a small diamond, sqrt of a negative
        // one in the top corner.
        "ln(abs(x-0.3)+abs(y+0.2)+abs(z-0.1)-0.15)*sqrt(1.9-z-y)",
        // Overflow from z = 0.24 up.
        "exp(3000*z)-x",
        // Division by zero on the plane y = 0.5, a node plane here.
        "x*x+y*y+z*z-0.49+1/(y-0.5)",
    };
    for (const char* formula : formulas) {
        SurfaceParams params = Box(-1, 1, -1, 1, -1, 1, 41);
        params.Formula = formula;
        const TCompiledFormula compiled = Compile(formula);
        const TMeshFault expected = FirstFaultByNodes(params, compiled);
        ASSERT_TRUE(expected.Happened()) << formula;
        for (const int threads : {1, 2, 3}) {
            for (const bool closed : {false, true}) {
                SCOPED_TRACE(std::string(formula) + ", " + std::to_string(threads) + " threads");
                TMeshOptions options;
                options.threads = threads;
                options.closed = closed;
                // Three threads on slabs of one layer: later slabs fault first.
                options.minSlabLayers = threads == 3 ? 1 : 0;
                TMesh mesh;
                const TMeshResult result = BuildMesh(params, compiled, options, mesh);
                EXPECT_EQ(result.error, TMeshError::Fault);
                EXPECT_EQ(result.fault.error, expected.error);
                EXPECT_EQ(result.fault.arithmetic, expected.arithmetic);
                EXPECT_EQ(std::tie(result.fault.k, result.fault.i, result.fault.j),
                          std::tie(expected.k, expected.i, expected.j));
                EXPECT_EQ(result.fault.point, expected.point);
                EXPECT_TRUE(mesh.triangles.empty());
                EXPECT_TRUE(mesh.vertices.empty());
            }
        }
    }
}

TEST_F(MeshTest, RefusesWhatItCannotSampleOrHold) {
    const TCompiledFormula sphere = Compile("x^2+y^2+z^2-0.49");
    struct TRow {
        const char* name;
        SurfaceParams params;
        std::uint64_t memoryBudget;
        TMeshError error;
    };
    const TRow rows[] = {
        {"no nodal points", Box(-1, 1, -1, 1, -1, 1, 0), 0, TMeshError::NodalPointsOutOfRange},
        {"one nodal point", Box(-1, 1, -1, 1, -1, 1, 1), 0, TMeshError::NodalPointsOutOfRange},
        {"too many nodal points", Box(-1, 1, -1, 1, -1, 1, MaxMeshNodalPoints + 1), 0,
         TMeshError::NodalPointsOutOfRange},
        {"empty box", Box(1, 1, 0, -1, 2, 2, 30), 0, TMeshError::EmptyDefinitionSet},
        // The working layers alone exceed the budget.
        {"working layers", Box(-1, 1, -1, 1, -1, 1, 30), 10000, TMeshError::TooLarge},
        // The layers fit, the sphere's 3980 triangles do not.
        {"triangles", Box(-1, 1, -1, 1, -1, 1, 30), 2 * 43 * 32 * 32 + 1000 * MeshBytesPerTriangle,
         TMeshError::TooLarge},
        {"fits", Box(-1, 1, -1, 1, -1, 1, 30), 2 * 43 * 32 * 32 + 5000 * MeshBytesPerTriangle,
         TMeshError::None},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        TMeshOptions options;
        options.threads = 2;
        options.closed = true;
        options.memoryBudget = row.memoryBudget;
        TMesh mesh;
        mesh.triangles.push_back({0, 0, 0});
        const TMeshResult result = BuildMesh(row.params, sphere, options, mesh);
        EXPECT_EQ(result.error, row.error);
        EXPECT_EQ(mesh.triangles.empty(), row.error != TMeshError::None);
        if (row.error != TMeshError::None) {
            EXPECT_FALSE(MeshErrorText(row.error).empty());
        }
    }
    EXPECT_EQ(MeshErrorText(TMeshError::EmptyDefinitionSet),
              SurfaceErrorText(TSurfaceError::EmptyDefinitionSet));
}

// The estimate taken before any work: on the grid itself (up to
// EstimateCells cells a side) a bound, on a coarser grid within a small
// factor of the mesh, above it for smooth surfaces.
TEST_F(MeshTest, EstimateBoundsTheMeshBeforeAnyWork) {
    for (const TSurfaceCase& surface : Surfaces) {
        for (const int nodalPoints : {surface.nodalPoints, 201}) {
            for (const bool closed : {false, true}) {
                SCOPED_TRACE(std::string(surface.name) + " at " + std::to_string(nodalPoints) +
                             (closed ? " closed" : " open"));
                SurfaceParams params = ParamsOf(surface);
                params.NodalPoints = nodalPoints;
                const TMeshAxes axes = MeshAxes(params);
                const std::optional<std::uint64_t> estimate =
                    EstimateMeshTriangles(axes, Compile(params.Formula), closed);
                ASSERT_TRUE(estimate.has_value());
                const double made = double(Build(params, closed, 2).triangles.size());
                EXPECT_GE(double(*estimate), made);
                if (int(axes.x.size()) > EstimateCells + 1) {
                    EXPECT_LE(double(*estimate), 12.0 * made);
                }
            }
        }
    }
}

// A mesh the estimate finds too large is refused before sampling: the fault
// on a node between the coarse nodes, half way up, is never met. Given room,
// the job meets it; without the estimate (ExtractMesh), the growth check
// lets the fault below the point of outgrowing win.
TEST_F(MeshTest, RefusesATooLargeMeshBeforeSampling) {
    // 201 nodal points on [-1, 1]: the coarse grid takes every fifth node;
    // sqrt faults only near z = 0.01, node 101.
    SurfaceParams params = Box(-1, 1, -1, 1, -1, 1, 201);
    params.Formula = "x^2+y^2+z^2-0.49+0*sqrt(abs(z-0.01)-0.002)";
    const TCompiledFormula compiled = Compile(params.Formula);
    const TMeshAxes axes = MeshAxes(params);
    const std::optional<std::uint64_t> estimate = EstimateMeshTriangles(axes, compiled, false);
    ASSERT_TRUE(estimate.has_value());
    const std::uint64_t working = 2 * 43 * axes.x.size() * axes.y.size();
    TMeshOptions options;
    options.threads = 2;
    options.memoryBudget = working + (*estimate - 1) * MeshBytesPerTriangle;
    TMesh mesh;
    EXPECT_EQ(BuildMesh(params, compiled, options, mesh).error, TMeshError::TooLarge);
    EXPECT_EQ(
        ExtractMesh(
            axes, [&] { return std::make_unique<TMeshSampler>(axes, compiled); }, options, mesh)
            .error,
        TMeshError::Fault);
    options.memoryBudget = working + *estimate * MeshBytesPerTriangle;
    const TMeshResult result = BuildMesh(params, compiled, options, mesh);
    EXPECT_EQ(result.error, TMeshError::Fault);
    EXPECT_EQ(result.fault.k, 101);

    // Positions beyond the double range: the sampling's overflow fault is
    // certain, and outranks a refusal however small the budget.
    SurfaceParams huge = Box(1e308, 1.79e308, 1e308, 1.79e308, 1e308, 1.79e308, 5);
    huge.Formula = "x-y";
    const TCompiledFormula plane = Compile(huge.Formula);
    ASSERT_TRUE(MeshAxes(huge).overflowLayer.has_value());
    EXPECT_FALSE(EstimateMeshTriangles(MeshAxes(huge), plane, false).has_value());
    options.memoryBudget = 2 * 43 * 5 * 5 + MeshBytesPerTriangle;
    const TMeshResult overflow = BuildMesh(huge, plane, options, mesh);
    EXPECT_EQ(overflow.error, TMeshError::Fault);
    EXPECT_EQ(overflow.fault.arithmetic, TFaultKind::Overflow);
}

// A mesh too large for its budget still reports a fault that comes first,
// whichever thread gets where first.
TEST_F(MeshTest, AFaultOutranksTheMeshOutgrowingItsRoom) {
    // Some 100,000 triangles below the fault.
    SurfaceParams params = Box(-1, 1, -1, 1, -1, 1, 60);
    params.Formula = "sin(20*x)*sin(20*y)*sin(20*z)+ln(0.9-z)";
    const TCompiledFormula compiled = Compile(params.Formula);
    for (const int threads : {1, 2}) {
        TMeshOptions options;
        options.threads = threads;
        options.memoryBudget = 2 * 43 * 62 * 62 + 100 * MeshBytesPerTriangle;
        TMesh mesh;
        const TMeshResult result = BuildMesh(params, compiled, options, mesh);
        EXPECT_EQ(result.error, TMeshError::Fault) << threads;
        EXPECT_EQ(result.fault.error, TFormulaError::InvalidLogArgument) << threads;
    }
}

TEST_F(MeshTest, ABoxOneNodeThinHasNoMesh) {
    SurfaceParams params = Box(-1, 1, 0, 0.01, -1, 1, 30);
    params.Formula = "x^2+y^2+z^2-0.49";
    for (const bool closed : {false, true}) {
        TMeshOptions options;
        options.closed = closed;
        TMesh mesh;
        const TMeshResult result = BuildMesh(params, Compile(params.Formula), options, mesh);
        EXPECT_EQ(result.error, TMeshError::None);
        EXPECT_EQ(result.ny, 1);
        EXPECT_TRUE(mesh.triangles.empty());
    }
}

// The side counts of a mesh made by hand: two triangles sharing a side the
// same way, a fan of three around a vertex with its rim open.
TEST(MeshSides, CountsOpenUnbalancedAndRepeatedSides) {
    TMesh mesh;
    mesh.vertices.assign(6, TVector3{});
    // (0, 1) twice and (1, 0) never: one distinct open side counted once, and
    // (1, 2), (2, 0) open, (1, 3), (3, 0) open.
    mesh.triangles = {{0, 1, 2}, {0, 1, 3}};
    TMeshSides sides = CountMeshSides(mesh);
    EXPECT_EQ(sides.open, 5U);
    EXPECT_FALSE(sides.Closed());
    // A closed tetrahedron, then the same one twice: every side repeated.
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    sides = CountMeshSides(mesh);
    EXPECT_TRUE(sides.Closed());
    EXPECT_EQ(sides.repeated, 0U);
    mesh.triangles.insert(mesh.triangles.end(), mesh.triangles.begin(), mesh.triangles.end());
    sides = CountMeshSides(mesh);
    EXPECT_TRUE(sides.Closed());
    EXPECT_EQ(sides.repeated, 12U);
    // One more face on a side already used once each way.
    mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 1, 4}};
    sides = CountMeshSides(mesh);
    EXPECT_EQ(sides.unbalanced, 2U);
    EXPECT_EQ(sides.open, 2U);
    EXPECT_FALSE(sides.Closed());
}

TEST_F(MeshTest, ProgressGrowsToOne) {
    SurfaceParams params = Box(-1, 1, -1, 1, -1, 1, 120);
    params.Formula = "x^2+y^2+z^2-0.49";
    std::vector<double> reported;
    TMeshOptions options;
    options.threads = 2;
    options.progress = [&](double part) { reported.push_back(part); };
    TMesh mesh;
    ASSERT_EQ(BuildMesh(params, Compile(params.Formula), options, mesh).error, TMeshError::None);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_GE(reported.front(), 0.0);
    EXPECT_EQ(reported.back(), 1.0);
}

TEST_F(MeshTest, AStopRequestEndsTheJob) {
    SurfaceParams params = Box(-1, 1, -1, 1, -1, 1, 30);
    params.Formula = "x^2+y^2+z^2-0.49";
    const TCompiledFormula compiled = Compile(params.Formula);
    RequestStop();
    TMesh mesh;
    EXPECT_THROW(BuildMesh(params, compiled, TMeshOptions{}, mesh), TJobStopped);
    ClearStopRequest();
    EXPECT_TRUE(mesh.triangles.empty());
    EXPECT_EQ(BuildMesh(params, compiled, TMeshOptions{}, mesh).error, TMeshError::None);
    EXPECT_FALSE(mesh.triangles.empty());
}

// Layers of a plane across z, with a formula error at two layers; the first
// of them is slow to come, so that the later fault is found first.
class TTwoFaultSource : public TLayerSource {
public:
    TTwoFaultSource(int nx, int ny) : nx_(nx), ny_(ny) {}

    bool SampleLayer(int k, double* out, std::size_t rowStride, TMeshFault& fault) override {
        if (k == EarlyFault) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (k == EarlyFault || k == LateFault) {
            fault = TMeshFault{};
            fault.error = TFormulaError::DivisionByZero;
            fault.k = k;
            return false;
        }
        for (int i = 0; i < nx_; ++i) {
            for (int j = 0; j < ny_; ++j) {
                out[std::size_t(i) * rowStride + std::size_t(j)] = k - 30.5;
            }
        }
        return true;
    }

    static constexpr int EarlyFault = 2;
    static constexpr int LateFault = 40;

private:
    int nx_;
    int ny_;
};

// Two slabs that both fault: the result is the fault first in sampling
// order, not the one found first or kept last.
TEST(MeshFaults, TheEarliestLayerFaultWinsAcrossSlabs) {
    const TMeshAxes axes = MeshAxes(Box(-1, 1, -1, 1, -1, 1, 61));
    ASSERT_EQ(axes.z.size(), 61U);
    const int nx = int(axes.x.size());
    const int ny = int(axes.y.size());
    TMeshOptions options;
    options.threads = 2;
    TMesh mesh;
    const TMeshResult result = ExtractMesh(
        axes, [&] { return std::make_unique<TTwoFaultSource>(nx, ny); }, options, mesh);
    ASSERT_EQ(result.error, TMeshError::Fault);
    EXPECT_EQ(result.fault.k, TTwoFaultSource::EarlyFault);
    EXPECT_TRUE(mesh.triangles.empty());
}

// Every vertex of a mesh is a corner of some triangle: a vertex whose
// triangles all went (merged into a node, or a reversed pair) is not kept,
// with or without normals, and the corners still name the same points.
TEST_F(MeshTest, EveryVertexIsACornerOfSomeTriangle) {
    struct TRow {
        const char* name;
        const char* formula;
        SurfaceParams box;
    };
    const TRow rows[] = {
        {"Cayley cubic", "4*(x^2+y^2+z^2)+16*x*y*z-1", Box(-1.5, 1.5, -1.5, 1.5, -1.5, 1.5, 30)},
        {"Cayley cubic on its nodes", "4*(x^2+y^2+z^2)+16*x*y*z-1",
         Box(-1.5, 1.5, -1.5, 1.5, -1.5, 1.5, 61)},
        {"a box of 1e-30", "x+y+z", Box(-1e-30, 1e-30, -1e-30, 1e-30, -1e-30, 1e-30, 2)},
        {"the double cone", "x^2+y^2-z^2", Box(-1, 1, -1, 1, -1, 1, 31)},
    };
    for (const TRow& row : rows) {
        for (const bool closed : {false, true}) {
            for (const bool normals : {false, true}) {
                SCOPED_TRACE(std::string(row.name) + (closed ? ", closed" : "") +
                             (normals ? ", normals" : ""));
                SurfaceParams params = row.box;
                params.Formula = row.formula;
                const TMesh mesh = Build(params, closed, 2, 1, normals);
                std::vector<bool> used(mesh.vertices.size(), false);
                for (const auto& t : mesh.triangles) {
                    for (const std::uint32_t v : t) {
                        ASSERT_LT(v, mesh.vertices.size());
                        used[v] = true;
                    }
                }
                EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
                if (normals) {
                    EXPECT_EQ(mesh.normals.size(), mesh.vertices.size());
                }
                // The same surface as with one thread and every vertex kept
                // where it was: the corners' points are the one-thread mesh's.
                const TMesh single = Build(params, closed, 1, 0, normals);
                ASSERT_EQ(single.triangles.size(), mesh.triangles.size());
                for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(mesh.vertices[mesh.triangles[t][std::size_t(c)]],
                                  single.vertices[single.triangles[t][std::size_t(c)]]);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace zeroset
