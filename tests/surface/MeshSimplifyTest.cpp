#include "surface/MeshSimplify.h"

#include "expr/FormulaCompiler.h"
#include "tests/support/TestSupport.h"
#include "tests/surface/MeshTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <string>

namespace zeroset {
namespace {

using test::Cross;
using test::Dot;
using test::Minus;

TMesh BuildSurface(const std::string& formula, const SurfaceParams& box, bool normals = false) {
    SurfaceParams params = box;
    params.Formula = formula;
    TCompiledFormula compiled;
    EXPECT_EQ(CompileFormula(formula, compiled), TFormulaError::None) << formula;
    TMeshOptions options;
    options.normals = normals;
    TMesh mesh;
    EXPECT_EQ(BuildMesh(params, compiled, options, mesh).error, TMeshError::None) << formula;
    return mesh;
}

// The longest side of the box of mesh's vertices.
double LongestSide(const TMesh& mesh) {
    TVector3 low = mesh.vertices.front();
    TVector3 high = low;
    for (const TVector3& v : mesh.vertices) {
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
        high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
    return std::max({high.x - low.x, high.y - low.y, high.z - low.z});
}

// Closed surfaces with what the checks need of them: the distance of a point
// from the surface and the direction in which F grows.
struct TSurfaceCase {
    const char* name;
    const char* formula;
    SurfaceParams box;
    int cells;
    std::function<double(const TVector3&)> distance;
    std::function<TVector3(const TVector3&)> outward;
};

// Sphere of radius 0.5 about (0.1, -0.2, 0.05); torus about the z axis with
// radii 0.6 and 0.25. The boxes' sides differ, and the sphere is not centred
// in its box, so the cells do not line up with the surface's symmetry.
const TVector3 SphereCentre{0.1, -0.2, 0.05};
double SphereDistance(const TVector3& p) {
    const TVector3 r = Minus(p, SphereCentre);
    return std::abs(std::sqrt(Dot(r, r)) - 0.5);
}
TVector3 SphereOutward(const TVector3& p) {
    return Minus(p, SphereCentre);
}
double TorusDistance(const TVector3& p) {
    const double ring = std::sqrt(p.x * p.x + p.y * p.y) - 0.6;
    return std::abs(std::sqrt(ring * ring + p.z * p.z) - 0.25);
}
TVector3 TorusOutward(const TVector3& p) {
    const double planar = std::sqrt(p.x * p.x + p.y * p.y);
    const double ring = planar - 0.6;
    return {ring * p.x / planar, ring * p.y / planar, p.z};
}

const char* const SphereFormula = "(x-0.1)^2+(y+0.2)^2+(z-0.05)^2-0.25";
const char* const TorusFormula = "(sqrt(x^2+y^2)-0.6)^2+z^2-0.0625";

std::vector<TSurfaceCase> SurfaceCases() {
    return {
        {"sphere, 6 cells", SphereFormula, test::Box(-1, 1, -1, 1, -0.9, 0.8, 81), 6,
         SphereDistance, SphereOutward},
        {"sphere, 20 cells", SphereFormula, test::Box(-1, 1, -1, 1, -0.9, 0.8, 81), 20,
         SphereDistance, SphereOutward},
        {"sphere, 25 cells", SphereFormula, test::Box(-1, 1, -1, 1, -0.9, 0.8, 81), 25,
         SphereDistance, SphereOutward},
        {"torus, 30 cells", TorusFormula, test::Box(-1, 1, -0.95, 0.95, -0.4, 0.4, 101), 30,
         TorusDistance, TorusOutward},
    };
}

// On closed surfaces: fewer triangles, every index valid, nothing flat or
// repeated, the triangles still facing out, every vertex near the surface.
TEST(MeshSimplifyTest, ClusteringKeepsTheSurfaceAndItsSides) {
    for (const bool normals : {false, true}) {
        for (const TSurfaceCase& row : SurfaceCases()) {
            SCOPED_TRACE(std::string(row.name) + (normals ? ", normals" : ""));
            const TMesh mesh = BuildSurface(row.formula, row.box, normals);
            ASSERT_GT(mesh.triangles.size(), 10000U);
            const TMesh coarse = SimplifyMesh(mesh, row.cells);

            ASSERT_GT(coarse.triangles.size(), 0U);
            EXPECT_LT(coarse.triangles.size() * 2, mesh.triangles.size());
            EXPECT_EQ(coarse.normals.size(), normals ? coarse.vertices.size() : 0U);
            std::set<std::array<std::uint32_t, 3>> seen;
            std::vector<bool> used(coarse.vertices.size(), false);
            int outward = 0;
            for (auto t : coarse.triangles) {
                ASSERT_LT(t[0], coarse.vertices.size());
                ASSERT_LT(t[1], coarse.vertices.size());
                ASSERT_LT(t[2], coarse.vertices.size());
                used[t[0]] = used[t[1]] = used[t[2]] = true;
                const TVector3& a = coarse.vertices[t[0]];
                const TVector3& b = coarse.vertices[t[1]];
                const TVector3& c = coarse.vertices[t[2]];
                const TVector3 centre{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3,
                                      (a.z + b.z + c.z) / 3};
                outward += Dot(Cross(Minus(b, a), Minus(c, a)), row.outward(centre)) > 0 ? 1 : 0;
                // A cyclic shift is the same triangle.
                std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
                EXPECT_TRUE(seen.insert(t).second) << t[0] << " " << t[1] << " " << t[2];
            }
            EXPECT_EQ(test::CountDegenerate(coarse), 0);
            EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
            EXPECT_GE(outward, 0.95 * static_cast<double>(coarse.triangles.size()));
            // The oriented volume stays close to the surface's.
            EXPECT_NEAR(test::SignedVolume(coarse) / test::SignedVolume(mesh), 1.0, 0.1);

            // The mean of a cell's vertices stays in the cell, and those lie
            // on the surface, up to the original mesh's own error.
            const double diagonal = std::sqrt(3.0) * LongestSide(mesh) / row.cells;
            double originalError = 0.0;
            for (const TVector3& v : mesh.vertices) {
                originalError = std::max(originalError, row.distance(v));
            }
            double farthest = 0.0;
            for (const TVector3& v : coarse.vertices) {
                farthest = std::max(farthest, row.distance(v));
            }
            EXPECT_LE(farthest, diagonal + originalError);
            for (const TVector3& n : coarse.normals) {
                const double length = Dot(n, n);
                EXPECT_TRUE(length == 0.0 || std::abs(length - 1.0) < 1e-12) << length;
            }
        }
    }
}

// A small mesh whose clusters are known: box [0, 1]^3 in 2 cells per axis.
TEST(MeshSimplifyTest, SmallMeshClustersAsItsCellsSay) {
    TMesh mesh;
    mesh.vertices = {
        {0.0, 0.0, 0.0}, // 0: cell (0, 0, 0)
        {0.2, 0.0, 0.0}, // 1: cell (0, 0, 0), with 0
        {1.0, 0.0, 0.0}, // 2: cell (1, 0, 0), the far end in the last cell
        {0.0, 1.0, 0.0}, // 3: cell (0, 1, 0)
        {0.0, 0.0, 1.0}, // 4: cell (0, 0, 1)
        {0.7, 0.7, 0.7}, // 5: cell (1, 1, 1), used only by collapsing triangles
    };
    // The normals of 0 and 1 cancel: their cell's is left zero.
    mesh.normals = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}};
    mesh.triangles = {
        {0, 2, 3}, // kept
        {1, 2, 3}, // the same cells as the first: a duplicate
        {3, 1, 2}, // the same again, shifted: a duplicate
        {0, 3, 2}, // the other side: kept
        {0, 1, 5}, // two corners in one cell
        {2, 4, 3}, // kept
        {4, 9, 3}, // an index beyond the vertices
    };
    const TMesh coarse = SimplifyMesh(mesh, 2);
    const std::vector<TVector3> vertices{
        {0.1, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    EXPECT_EQ(coarse.vertices, vertices);
    const std::vector<TVector3> normals{{}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}};
    EXPECT_EQ(coarse.normals, normals);
    // The order of the corners is kept up to a cyclic shift.
    const std::vector<std::array<std::uint32_t, 3>> triangles{{0, 1, 2}, {0, 2, 1}, {1, 3, 2}};
    EXPECT_EQ(coarse.triangles, triangles);
}

TEST(MeshSimplifyTest, WhatHasNoCellsGoes) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* name;
        TMesh mesh;
        int cells;
        std::size_t triangles;
    };
    const TCase cases[] = {
        {"empty", {}, 10, 0},
        {"every vertex on one point", {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}}, {}}, 10, 0},
        {"one cell", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}}, 1, 0},
        {"corners on one line",
         {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 3}}, {}},
         4,
         1},
        {"a vertex not finite",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {inf, 0, 0}, {0, nan, 0}},
          {{0, 1, 2}, {0, 3, 2}, {4, 1, 2}},
          {}},
         10,
         1},
        {"cells beyond the limit",
         {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}},
         std::numeric_limits<int>::max(),
         1},
        {"cells below 1", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, {}}, -5, 0},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.name);
        const TMesh coarse = SimplifyMesh(row.mesh, row.cells);
        EXPECT_EQ(coarse.triangles.size(), row.triangles);
        EXPECT_EQ(coarse.vertices.size(), 3 * row.triangles);
        for (const TVector3& v : coarse.vertices) {
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
    }
}

// The preview's budget: at most the triangles asked for, yet not far below
// them, and a mesh already within it as it is.
TEST(MeshSimplifyTest, SimplifyToStaysWithinTheBudget) {
    const TMesh sphere = BuildSurface(SphereFormula, test::Box(-1, 1, -1, 1, -0.9, 0.8, 121));
    const TMesh torus = BuildSurface(TorusFormula, test::Box(-1, 1, -0.95, 0.95, -0.4, 0.4, 151));
    for (const TMesh* mesh : {&sphere, &torus}) {
        for (const std::size_t budget : {std::size_t{500}, std::size_t{4000}, std::size_t{15000}}) {
            SCOPED_TRACE(std::to_string(mesh->triangles.size()) + " to " + std::to_string(budget));
            ASSERT_GT(mesh->triangles.size(), budget);
            const TMesh coarse = SimplifyMeshTo(*mesh, budget);
            EXPECT_LE(coarse.triangles.size(), budget);
            EXPECT_GE(coarse.triangles.size(), budget / 3);
        }
        const TMesh same = SimplifyMeshTo(*mesh, mesh->triangles.size());
        EXPECT_EQ(same.vertices, mesh->vertices);
        EXPECT_EQ(same.triangles, mesh->triangles);
    }
}

// A triangle with two corners in one cell goes, also where the cell's mean is
// not finite: two vertices near the top of the double range sum beyond it.
TEST(MeshSimplifyTest, TwoCornersInOneCellGoEvenWhereTheMeanOverflows) {
    TMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1e307, 0, 0}, {0, 1e307, 0}, {1.7e308, 0, 0}, {1.69e308, 0, 0}};
    // The second triangle's first and last corners share the far cell.
    mesh.triangles = {{0, 1, 2}, {3, 0, 4}};
    const TMesh simple = SimplifyMesh(mesh, 100);
    ASSERT_EQ(simple.triangles.size(), 1U);
    for (const TVector3& v : simple.vertices) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    }
    for (const auto& t : simple.triangles) {
        for (const std::uint32_t corner : t) {
            ASSERT_LT(corner, simple.vertices.size());
            EXPECT_TRUE(std::isfinite(simple.vertices[corner].x));
        }
    }
}

} // namespace
} // namespace zeroset
