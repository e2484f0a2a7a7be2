// The parameters k, n, r, s, t: a job whose formula reads them draws exactly
// what the same formula with their values written in as numbers draws, in
// the picture, on the sample grid (through both evaluators) and in the mesh.
#include "app/MeshJob.h"
#include "app/SurfaceJob.h"
#include "expr/FormulaCompiler.h"
#include "surface/GridStep.h"
#include "surface/SampleGrid.h"
#include "tests/support/ReferenceData.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace zeroset {
namespace {

// Rows pair a formula over parameters with its twin holding the numbers, and the fixture turns
// either one into field texts, runs both through the same code and compares the results for
// equality, with no tolerance. The picture and mesh tests run whole jobs whose save hooks keep the
// output in memory. The sampling test works a level lower: it compiles once and fills two grids,
// one through each evaluator. The last test uses no row and compares its picture with a stored
// bitmap.
struct TParameterCase {
    const char* Name;
    const char* Formula;  // reads parameters
    const char* Constant; // the same with the parameters' values written in
    std::vector<std::pair<std::string TFieldTexts::*, const char*>> Values;
    const char* NodalPoints;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type; without it a failing row is printed as raw bytes.
void PrintTo(const TParameterCase& row, std::ostream* out) {
    *out << row.Name;
}

// Values exact in the 6-byte real format, so that the constant formula,
// read as a double, means the same number.
const TParameterCase Cases[] = {
    {"SphereRadius", "x^2+y^2+z^2-t", "x^2+y^2+z^2-0.5", {{&TFieldTexts::EditT, "0.5"}}, "11"},
    {"Torus",
     "(sqrt(x^2+y^2)-r)^2+z^2-t^2",
     "(sqrt(x^2+y^2)-0.625)^2+z^2-0.25^2",
     {{&TFieldTexts::EditR, "0.625"}, {&TFieldTexts::EditT, "2.5e-1"}},
     "30"},
    {"EveryParameter",
     "k*x^2+n*y^2+r*z^2-s+t*x*y*z",
     "1.5*x^2+0.75*y^2+2*z^2-0.375+(-3)*x*y*z",
     {{&TFieldTexts::EditK, "1.5"},
      {&TFieldTexts::EditN, ".75"},
      {&TFieldTexts::EditR, "2"},
      {&TFieldTexts::EditS, "0.375"},
      {&TFieldTexts::EditT, "-3"}},
     "23"},
};

class ParametersTest : public ::testing::TestWithParam<TParameterCase> {
protected:
    // Values holds pointers to members, so a row names the fields it fills: Torus writes EditR and
    // EditT and leaves EditK, EditN and EditS at their defaults.
    TFieldTexts WithParameters() const {
        TFieldTexts texts;
        texts.EditRov = GetParam().Formula;
        texts.EditNodalPoints = GetParam().NodalPoints;
        for (const auto& [field, text] : GetParam().Values) {
            texts.*field = text;
        }
        return texts;
    }

    TFieldTexts WithConstants() const {
        TFieldTexts texts;
        texts.EditRov = GetParam().Constant;
        texts.EditNodalPoints = GetParam().NodalPoints;
        return texts;
    }

    // The saved picture's bytes and the triangle count.
    static std::pair<std::vector<std::uint8_t>, int> Picture(const TFieldTexts& texts) {
        // View and workspace are new on each call, so nothing left by one formula's run can reach
        // the picture it is compared with.
        TView3D view;
        view.Picture.SetPicture(PictureWidth, PictureHeight);
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> messages;
        const TJobHooks hooks{
            .ShowView = [] {},
            .Repaint = [](int) { return true; },
            .Report = [&](const TJobMessage& message) { messages.push_back(message.Text); },
            .Save =
                [&](const TPicture& picture) {
                    // The bytes are copied because the picture is lent for the length of the call
                    // and the view ends with this function.
                    bytes.assign(picture.Bytes(), picture.Bytes() + picture.ByteCount());
                    return TSaveFailure();
                },
        };
        TJobStats stats;
        TSurfaceWorkspace workspace;
        EXPECT_EQ(RunSurfaceJob(texts, view, hooks, "obr.bmp", &stats, workspace),
                  TJobOutcome::Saved);
        // The streamed part is evaluated only when the expectation fails, so front() is never
        // called on an empty vector.
        EXPECT_TRUE(messages.empty()) << messages.front();
        return {bytes, stats.Triangles};
    }

    static std::string Mesh(const TFieldTexts& texts) {
        std::string file;
        TJobHooks hooks;
        hooks.Report = [](const TJobMessage& message) { ADD_FAILURE() << message.Text; };
        // The job hands over a writer, not the text: calling it with a string stream yields the
        // file's content, and its false result is passed back as a failed save.
        hooks.SaveMesh = [&](const TMeshContent& content) {
            std::ostringstream out;
            const bool written = content(out);
            file = out.str();
            return written ? TSaveFailure() : TSaveFailure("");
        };
        TMeshJobOptions options;
        options.Format = TMeshFormat::Ply;
        EXPECT_EQ(RunMeshJob(texts, options, hooks, "mesh.ply"), TJobOutcome::Saved);
        return file;
    }
};

TEST_P(ParametersTest, PictureEqualsTheConstantFormulas) {
    const auto [expected, triangles] = Picture(WithConstants());
    // Two empty pictures would compare equal too, so the expected one must first be shown to hold
    // triangles.
    ASSERT_GT(triangles, 0);
    EXPECT_EQ(Picture(WithParameters()), std::make_pair(expected, triangles));
    // With t left at 0 the picture is another: the values did arrive.
    TFieldTexts unset = WithParameters();
    // This works because each row's formula reads t with a value other than 0; a new row has to do
    // the same. Torus, for one, shrinks from a tube of radius 0.25 to a bare circle.
    unset.EditT = "0";
    EXPECT_NE(Picture(unset).first, expected);
}

TEST_P(ParametersTest, MeshEqualsTheConstantFormulas) {
    const std::string expected = Mesh(WithConstants());
    ASSERT_GT(expected.size(), 200u);
    EXPECT_EQ(Mesh(WithParameters()), expected);
}

// The sampling runs rows through the batch evaluator, which holds K..T as
// constants of a layer: node by node they must give the very same values.
TEST_P(ParametersTest, BatchAndNodeByNodeSamplingAgree) {
    const SurfaceParams params = std::get<SurfaceParams>(ReadParams(WithParameters()));
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(params.Formula, compiled), TFormulaError::None);
    const double h = GridStep(params);
    // One set of variables for each filler, so that whatever the first leaves in its set cannot
    // affect the second.
    TFormulaVariables batchVars;
    TFormulaVariables nodeVars;
    SetParameterVariables(batchVars, params);
    SetParameterVariables(nodeVars, params);
    TSampleGrid batch;
    TSampleGrid nodes;
    ASSERT_EQ(FillSampleGrid(params, h, compiled, batchVars, batch), TFormulaError::None);
    ASSERT_EQ(FillSampleGridReference(params, h, compiled, nodeVars, nodes), TFormulaError::None);
    ASSERT_EQ(batch.Nx, nodes.Nx);
    for (int k = 0; k < batch.Nz; ++k) {
        for (int i = 0; i < batch.Nx; ++i) {
            for (int j = 0; j < batch.Ny; ++j) {
                // Compared with ==, so a difference in the last bit fails, and so would a NaN on
                // both sides. ASSERT stops at the first such node instead of reporting thousands.
                ASSERT_EQ(batch.G(i, j, k), nodes.G(i, j, k)) << i << ' ' << j << ' ' << k;
            }
        }
    }
}

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formulas, ParametersTest, ::testing::ValuesIn(Cases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(Parameters, SphereWithARadiusParameterIsTheReferenceSphere) {
    TFieldTexts texts;
    texts.EditRov = "x^2+y^2+z^2-T";
    texts.EditT = "0.5";
    texts.EditNodalPoints = "11";
    TView3D view;
    view.Picture.SetPicture(PictureWidth, PictureHeight);
    std::vector<std::uint8_t> bytes;
    const TJobHooks hooks{
        .ShowView = [] {},
        .Repaint = [](int) { return true; },
        .Report = [](const TJobMessage& message) { ADD_FAILURE() << message.Text; },
        .Save =
            [&](const TPicture& picture) {
                bytes.assign(picture.Bytes(), picture.Bytes() + picture.ByteCount());
                return TSaveFailure();
            },
    };
    TSurfaceWorkspace workspace;
    ASSERT_EQ(RunSurfaceJob(texts, view, hooks, "obr.bmp", nullptr, workspace), TJobOutcome::Saved);
    EXPECT_EQ(bytes, test::ReadBitmapRowsTopDown(test::ReferenceDir + "/sphere11.bmp", PictureWidth,
                                                 PictureHeight));
}

} // namespace
} // namespace zeroset
