#include "app/SurfaceJob.h"

#include "app/JobSteps.h"
#include "render/SpaceDrawing.h"
#include "render/ViewTransform.h"
#include "surface/ExtractSurface.h"
#include "surface/GridStep.h"
#include "surface/SampleGrid.h"
#include "surface/SurfaceError.h"

#include <array>
#include <utility>

namespace zeroset {

namespace {

// Appends the triangle p1, p2, p3 to painted when the raster fill painted it,
// that is when all three corners round to pixels inside the picture.
void RecordFilledTriangle(const TView3D& view, TVector3 p1, TVector3 p2, TVector3 p3,
                          TPaintList& painted) {
    const std::array<TPicturePoint, 3> corners{PicturePointOf(view.View, p1),
                                               PicturePointOf(view.View, p2),
                                               PicturePointOf(view.View, p3)};
    for (const TPicturePoint& corner : corners) {
        if (!RoundsIntoPicture(corner, view.Picture.Width(), view.Picture.Height())) {
            return;
        }
    }
    painted.Triangles.push_back({corners, FillColor, true});
}

TView3D& ViewOf(const TJobRun& run) {
    return *run.Request.View;
}

// Shows the view, clears the picture and sets the window and the eye, then
// derives the grid step and checks the sampling's limits.
TStepEnd PrepareClassic(TJobRun& run) {
    TView3D& view = ViewOf(run);
    run.Hooks.ShowView();
    if (const TViewAngleError angles = PrepareView(view, run.Params);
        angles != TViewAngleError::None) {
        return TStepEnd::Fail(ErrorMessage(ViewAngleErrorText(angles)));
    }
    run.Result.GridStep = GridStep(run.Params);
    if (const TSurfaceError refusal = CheckSamplingLimits(run.Params);
        refusal != TSurfaceError::None) {
        return TStepEnd::Fail(ErrorMessage(SurfaceErrorText(refusal)));
    }
    return TStepEnd::Next();
}

// Samples, extracts (in the order the style asks for) and paints.
TStepEnd MakeClassic(TJobRun& run) {
    TView3D& view = ViewOf(run);
    TSurfaceWorkspace& workspace = *run.Request.Workspace;
    const SurfaceParams& params = run.Params;
    const double h = run.Result.GridStep;
    const TCompiledFormula& compiled = *run.Compiled;

    // Pass 1: the samples. K..T hold the job's parameters for the whole
    // sampling.
    SetParameterVariables(view.Variables, params);
    run.Sampling = true;
    TFormulaError sampleError = TFormulaError::None;
    run.Compute([&] {
        sampleError =
            FillSampleGrid(params, h, compiled, view.Variables, workspace.Grid, run.Hooks.Sampled);
    });
    if (sampleError != TFormulaError::None) {
        // Operands missing or left over are a matter of the formula's
        // shape alone, so their place is found on the formula.
        TJobMessage message = FormulaErrorMessage(params.Formula, sampleError,
                                                  sampleError == TFormulaError::MalformedExpression
                                                      ? LocateOperandFault(params.Formula)
                                                      : TFormulaPlace{});
        message.Point = TVector3{view.Variables.X, view.Variables.Y, view.Variables.Z};
        return TStepEnd::Fail(std::move(message));
    }
    run.Sampling = false;

    // Pass 2: the triangles.
    TSurfaceError refusal = TSurfaceError::None;
    if (run.Request.Style == TJobStyle::ClassicDepth) {
        const TVector3 eye = GridEye(view.View, params, h);
        run.Compute([&] {
            refusal =
                ExtractSurfaceFarToNear(workspace.Grid, workspace.List, eye, workspace.Scratch);
        });
    } else {
        run.Compute(
            [&] { refusal = ExtractSurface(workspace.Grid, workspace.List, workspace.Scratch); });
    }
    if (refusal != TSurfaceError::None) {
        return TStepEnd::Fail(ErrorMessage(SurfaceErrorText(refusal)));
    }

    // Pass 3: the picture.
    if (!DrawSurface(view, params, h, workspace.List, run.Hooks)) {
        return TStepEnd::Stop();
    }
    const TSampleGrid& grid = workspace.Grid;
    run.Result.Classic = {grid.Nx,
                          grid.Ny,
                          grid.Nz,
                          (grid.Nx - 1) * (grid.Ny - 1) * (grid.Nz - 1),
                          workspace.List.Count(),
                          h};
    return TStepEnd::Next();
}

} // namespace

const TJobSteps ClassicSteps{PrepareClassic, MakeClassic, SaveViewPicture};

TVector3 GridToSpace(const TVector3& g, const SurfaceParams& params, double h) {
    return {h * g.x + params.DefX1, h * g.y + params.DefY1, h * g.z + params.DefZ1};
}

TVector3 GridEye(const TViewState& view, const SurfaceParams& params, double h) {
    return {(view.Eye.x - params.DefX1) / h, (view.Eye.y - params.DefY1) / h,
            (view.Eye.z - params.DefZ1) / h};
}

TViewAngleError PrepareView(TView3D& view, const SurfaceParams& params) {
    ClearPicture(view.Picture, BackgroundColor);
    SetWindow(view.View, view.Picture.Width(), view.Picture.Height(), params.X1, params.X2,
              params.Y1, params.Y2);
    if (const TViewAngleError angles = CheckViewAngles(params.Alfa, params.Beta);
        angles != TViewAngleError::None) {
        return angles;
    }
    SetPerspective(view.View, params.Alfa, params.Beta, params.D);
    return TViewAngleError::None;
}

bool DrawSurface(TView3D& view, const SurfaceParams& params, double h, const TTriangleList& list,
                 const TJobHooks& hooks) {
    const int count = list.Count();
    TPaintList* const painted = hooks.Painted;
    if (painted != nullptr) {
        painted->Width = view.Picture.Width();
        painted->Height = view.Picture.Height();
        painted->Background = BackgroundColor;
        painted->Triangles.clear();
        // Made once here, so that the pass allocates nothing per triangle.
        painted->Triangles.reserve(static_cast<std::size_t>(count));
    }
    for (int k = 1; k <= count; ++k) {
        const TTriangle& triangle = list[k - 1];
        const TVector3 p1 = GridToSpace(triangle.P1, params, h);
        const TVector3 p2 = GridToSpace(triangle.P2, params, h);
        const TVector3 p3 = GridToSpace(triangle.P3, params, h);
        // The fill and then the edges, as DrawTriangle3D and
        // DrawTriangleEdges3D paint them, with each corner projected once.
        DrawSurfaceTriangle3D(view.Picture, view.View, p1, p2, p3, FillColor, EdgeColor);
        if (painted != nullptr) {
            RecordFilledTriangle(view, p1, p2, p3, *painted);
        }
        if (k % TrianglesPerRepaint == 0 && !hooks.Repaint(k)) {
            return false;
        }
    }
    return hooks.Repaint(count);
}

TJobOutcome RunSurfaceJob(const TFieldTexts& texts, TView3D& view, const TJobHooks& hooks,
                          const std::string& outputPath, TJobStats* stats,
                          TSurfaceWorkspace& workspace, const TPictureOptions& options,
                          TFormulaCache* formula) {
    TJobRequest request = PictureJobRequest(options, view, outputPath);
    // The classic picture whatever style the options name.
    request.Style =
        options.Order == TPaintOrder::Depth ? TJobStyle::ClassicDepth : TJobStyle::Classic;
    request.Workspace = &workspace;
    request.Formula = formula;
    TJobResult result;
    const TJobOutcome outcome = RunJob(texts, request, hooks, result);
    if (stats != nullptr && outcome == TJobOutcome::Saved) {
        *stats = result.Classic;
    }
    return outcome;
}

} // namespace zeroset
