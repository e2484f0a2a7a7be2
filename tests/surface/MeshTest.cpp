#include "surface/Mesh.h"

#include "common/StopRequest.h"
#include "expr/FormulaEvaluator.h"
#include "tests/surface/MeshTestSupport.h"
#include "tests/surface/SurfaceTestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace zeroset {
namespace {

using testing::Box;
using testing::CountDegenerate;
using testing::CountEdges;
using testing::SignedVolume;

constexpr const char* DefaultFormula =
    "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*(x*y+x*z+y*z)-9*"
    "(x^2+y^2+z^2)-9*(x+y+z)+1";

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

    static TMesh Build(const SurfaceParams& params, bool closed, int threads) {
        TMeshOptions options;
        options.closed = closed;
        options.threads = threads;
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
        EXPECT_TRUE(census.unpaired.empty()) << census.unpaired.size() << " sides unpaired";
        EXPECT_EQ(CountDegenerate(mesh), 0);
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

// Integer nodes and formulas with integer values: crossings fall on nodes
// everywhere, in every arrangement the merging of vertices has to handle.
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
            EXPECT_TRUE(census.unpaired.empty()) << census.unpaired.size() << " sides unpaired";
            EXPECT_EQ(CountDegenerate(mesh), 0);
            EXPECT_EQ(testing::CountCoincident(mesh), 0);
            if (closed) {
                EXPECT_TRUE(census.open.empty()) << census.open.size() << " open sides";
            }
        }
    }
}

} // namespace
} // namespace zeroset
