// The section's steps of a job (Job.h): make the picture, render the section
// of the box by the plane on every core and paint it.
#include "app/JobSteps.h"
#include "expr/FormulaVariables.h"
#include "render/Section.h"

#include <vector>

namespace zeroset {

namespace {

// Shows the view and makes its picture the size asked for.
TStepEnd PrepareSection(TJobRun& run) {
    ShowViewAtSize(run);
    return TStepEnd::Next();
}

// Renders the section as a computing step and paints it.
TStepEnd MakeSection(TJobRun& run) {
    TView3D& view = *run.Request.View;
    const TSectionGrid grid = SectionGrid(run.Params, run.Request.Picture.Section,
                                          view.Picture.Width(), view.Picture.Height());
    TFormulaVariables params;
    SetParameterVariables(params, run.Params);
    TSectionRenderer renderer;
    std::vector<TSectionPixel> pixels;
    TSectionStats stats;
    run.Compute([&] { stats = renderer.Render(*run.Compiled, grid, params, 0, pixels); });
    PaintSection(pixels, view.Picture);
    run.Result.Section = {stats.Inside, stats.Outside, stats.Undefined};
    if (!run.Hooks.Repaint(0)) {
        return TStepEnd::Stop();
    }
    return TStepEnd::Next();
}

} // namespace

const TJobSteps SectionSteps{PrepareSection, MakeSection, SaveViewPicture};

} // namespace zeroset
