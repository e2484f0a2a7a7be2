// The triangle lists of two whole jobs, computed independently of this code,
// reproduced bit for bit: compile, check limits, step, sample, extract.
#include "expr/FormulaCompiler.h"
#include "surface/ExtractSurface.h"
#include "surface/GridStep.h"
#include "surface/SampleGrid.h"
#include "tests/support/ReferenceData.h"
#include "tests/support/TestSupport.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace zeroset {
namespace {

using test::ReadTriangles;

// Equal as bits, so that even the sign of a zero must agree.
bool SameBits(const TTriangle& a, const TTriangle& b) {
    // Corners are laid out in order P1, P2, P3, so a triangle with the same corners in rotated
    // order counts as different.
    const double left[9] = {a.P1.x, a.P1.y, a.P1.z, a.P2.x, a.P2.y, a.P2.z, a.P3.x, a.P3.y, a.P3.z};
    const double right[9] = {b.P1.x, b.P1.y, b.P1.z, b.P2.x, b.P2.y,
                             b.P2.z, b.P3.x, b.P3.y, b.P3.z};
    for (int n = 0; n < 9; ++n) {
        // Comparing doubles with == would accept 0.0 for -0.0 and reject a NaN against an
        // identical NaN; the bit patterns do neither.
        if (std::bit_cast<std::uint64_t>(left[n]) != std::bit_cast<std::uint64_t>(right[n])) {
            return false;
        }
    }
    return true;
}

TEST(ReferenceTriangleLists, MatchBitForBit) {
    struct TJob {
        const char* name;
        const char* formula;
        std::int32_t nodalPoints;
        // Can be one less than nodalPoints: for 30 the step is 2/29, and adding it 29 times to -1
        // lands just above 1, so the 30th sample is dropped. For 11 the step is 0.2 and all 11
        // samples stay.
        int samplesPerAxis;
        const char* gridStep;
    };
    const TJob jobs[] = {
        {"default", test::DefaultFormula, 30, 29, "0.06896551724137931"},
        {"sphere11", "x^2+y^2+z^2-0.5", 11, 11, "0.2"},
    };
    for (const TJob& job : jobs) {
        SCOPED_TRACE(job.name);
        const std::vector<TTriangle> expected =
            ReadTriangles(std::string(ZEROSET_REFERENCE_DIR) + "/" + job.name + "-triangles.txt");

        SurfaceParams params = test::DefaultBox(job.nodalPoints);
        params.Formula = job.formula;
        // A failed ASSERT leaves the whole test, so the jobs after this one are not run.
        ASSERT_EQ(CheckSamplingLimits(params), TSurfaceError::None);
        const double h = GridStep(params);
        EXPECT_EQ(h, std::strtod(job.gridStep, nullptr));
        TCompiledFormula compiled;
        ASSERT_EQ(CompileFormula(params.Formula, compiled), TFormulaError::None);
        TFormulaVariables vars;
        TSurfaceWorkspace workspace;
        ASSERT_EQ(FillSampleGrid(params, h, compiled, vars, workspace.Grid), TFormulaError::None);
        EXPECT_EQ(workspace.Grid.Nx, job.samplesPerAxis);
        EXPECT_EQ(workspace.Grid.Ny, job.samplesPerAxis);
        EXPECT_EQ(workspace.Grid.Nz, job.samplesPerAxis);
        // The fast extraction, and the plain one it is held to.
        using TExtraction = std::function<TSurfaceError(const TSampleGrid&, TTriangleList&)>;
        // The lambda binds the scratch storage, giving both extractions the same two-argument
        // call.
        const std::pair<const char*, TExtraction> extractions[] = {
            {"ExtractSurface",
             [&workspace](const TSampleGrid& grid, TTriangleList& list) {
                 return ExtractSurface(grid, list, workspace.Scratch);
             }},
            {"ExtractSurfaceReference", ExtractSurfaceReference},
        };
        for (const auto& [name, extract] : extractions) {
            SCOPED_TRACE(name);
            // Both extractions fill the same list, so the second has to replace what the first
            // left there; appending would fail the count check below.
            ASSERT_EQ(extract(workspace.Grid, workspace.List), TSurfaceError::None);

            const TTriangleList& list = workspace.List;
            // Must stop the test on a mismatch, because the loop indexes expected by the list's
            // count without a bounds check.
            ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
            int mismatches = 0;
            for (int n = 0; n < list.Count(); ++n) {
                const TTriangle& made = list[n];
                const TTriangle& want = expected[static_cast<std::size_t>(n)];
                // The count rises only for a differing triangle, and goes on rising past the five
                // that are reported: with 8 differences, five are named and the final check shows
                // 8.
                if (!SameBits(made, want) && ++mismatches <= 5) {
                    ADD_FAILURE() << "triangle " << n + 1 << " differs";
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

} // namespace
} // namespace zeroset
