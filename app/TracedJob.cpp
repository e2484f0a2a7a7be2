// The traced picture's steps of a job (Job.h): set the window and the
// viewpoint as the classic job does, then trace the surface inside the clip
// region on every core.
#include "app/TracedJob.h"

#include "app/JobSteps.h"
#include "app/SurfaceJob.h"
#include "common/ArithmeticFault.h"
#include "common/MemoryBudget.h"
#include "expr/FormulaEvaluator.h"
#include "expr/FormulaPlace.h"
#include "expr/FormulaVariables.h"
#include "render/Traced.h"
#include "render/TracedPreview.h"

#include <cstdint>
#include <utility>

namespace zeroset {

namespace {

// Refuses a picture whose buffers cannot fit, then shows the view, makes
// and clears the picture and sets the window and the eye in the classic
// job's order, so that the same fields fail with the same message.
TStepEnd PrepareTraced(TJobRun& run) {
    const TPictureOptions& options = run.Request.Picture;
    const std::uint64_t bytes = static_cast<std::uint64_t>(options.Width) *
                                static_cast<std::uint64_t>(options.Height) * TracedBytesPerPixel;
    if (const auto refusal = MemoryRefusal(
            "traced picture", bytes, MemoryBudget(ReadMemoryLimits()), "use a smaller size")) {
        return TStepEnd::Fail(ErrorMessage(*refusal));
    }
    return ShowViewFromEye(run);
}

// Traces the picture as a computing step, shown once it is whole.
TStepEnd MakeTraced(TJobRun& run) {
    TView3D& view = *run.Request.View;
    const SurfaceParams& p = run.Params;
    const TPictureOptions& options = run.Request.Picture;
    TFormulaVariables params;
    SetParameterVariables(params, p);
    // Operands missing or left over fail at every point alike: the classic
    // job's message, at the box's first corner, where it meets them first,
    // rather than a picture of nothing.
    TFormulaVariables corner = params;
    corner.X = p.DefX1;
    corner.Y = p.DefY1;
    corner.Z = p.DefZ1;
    TFormulaError shape = TFormulaError::None;
    try {
        (void)EvaluateFormula(*run.Compiled, corner, shape);
    } catch (const TArithmeticFault&) {
        shape = TFormulaError::None;
    }
    if (shape == TFormulaError::MalformedExpression) {
        TJobMessage message = FormulaErrorMessage(p.Formula, shape, LocateOperandFault(p.Formula));
        message.Point = TVector3{corner.X, corner.Y, corner.Z};
        return TStepEnd::Fail(std::move(message));
    }
    TTracedRenderer renderer;
    TTracedStats stats;
    run.Compute([&] { stats = TraceSurface(*run.Compiled, p, options, view, renderer); });
    if (run.Request.KeptFormula != nullptr) {
        *run.Request.KeptFormula = *run.Compiled;
    }
    run.Result.Traced = {stats.Rays, stats.HitPixels, stats.SupersampledPixels,
                         stats.UndefinedPixels, stats.Evaluations};
    if (!run.Hooks.Repaint(0)) {
        return TStepEnd::Stop();
    }
    return TStepEnd::Next();
}

} // namespace

const TJobSteps TracedSteps{PrepareTraced, MakeTraced, SaveViewPicture};

TTracedStats TraceSurface(const TCompiledFormula& compiled, const SurfaceParams& p,
                          const TPictureOptions& options, TView3D& view, TTracedRenderer& renderer,
                          TTracedDetail detail) {
    TFormulaVariables params;
    SetParameterVariables(params, p);
    const TClip clip =
        MakeClip({{p.DefX1, p.DefX2}, {p.DefY1, p.DefY2}, {p.DefZ1, p.DefZ2}}, options.Clip);
    if (detail == TTracedDetail::Preview) {
        TPicture coarse;
        return RenderPreview(renderer, compiled, params, clip, view.View, TracedPreviewStep, 0,
                             coarse, view.Picture);
    }
    TTracedOptions traced;
    traced.Antialias = options.Antialias;
    return renderer.Render(compiled, params, clip, view.View, traced, view.Picture);
}

} // namespace zeroset
