#include "app/ShadedJob.h"

#include "app/JobSteps.h"
#include "app/SurfaceJob.h"
#include "common/MemoryBudget.h"
#include "render/Shaded.h"
#include "render/ViewTransform.h"
#include "surface/Mesh.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

namespace zeroset {

namespace {

// The mesh a shaded job has built and drawn, between its steps.
struct TShadedMade {
    TMeshResult Built;
    TShadedStats Drawn;
    std::size_t Vertices = 0;
    std::size_t Triangles = 0;
};

// Shows the view, makes and clears the picture and sets the window and the
// eye in the classic job's order, so that the same fields fail with the same
// message; then checks the mesh's limits.
TStepEnd PrepareShaded(TJobRun& run) {
    const TPictureOptions& options = run.Request.Picture;
    // The picture's buffers are known from its size alone: a picture that
    // cannot fit is refused before anything is shown or allocated.
    if (const auto refusal =
            CheckShadedMemory(ShadedPictureBytes(options.Width, options.Height, options.Antialias),
                              MemoryBudget(ReadMemoryLimits()))) {
        return TStepEnd::Fail(ErrorMessage(*refusal));
    }
    if (TStepEnd shown = ShowViewFromEye(run); shown.Outcome) {
        return shown;
    }
    if (const TMeshError refusal = CheckMeshLimits(run.Params); refusal != TMeshError::None) {
        return TStepEnd::Fail(ShadedRefusalMessage(refusal));
    }
    return TStepEnd::Next();
}

// Builds the mesh as a computing step and draws it, shown once it is whole.
TStepEnd MakeShaded(TJobRun& run) {
    TView3D& view = *run.Request.View;
    TMesh& mesh = run.Mesh;
    const TPictureOptions& options = run.Request.Picture;
    TShadedMade made;
    TMeshOptions meshOptions;
    // The picture's own grid, so that the surface covers what the classic
    // picture covers.
    meshOptions.axisEnd = TAxisEnd::Accumulated;
    // Smooth shading mixes the corners' normals, taken from the gradient.
    meshOptions.normals = options.Shading == TShading::Smooth;
    meshOptions.sampling = run.Request.Mesh.Sampling;
    // The mesh has what the picture leaves.
    const std::uint64_t budget = MemoryBudget(ReadMemoryLimits());
    const std::uint64_t pictureBytes =
        ShadedPictureBytes(options.Width, options.Height, options.Antialias);
    meshOptions.memoryBudget = std::max<std::uint64_t>(budget - std::min(budget, pictureBytes), 1);
    if (run.Hooks.Sampled) {
        meshOptions.progress = [&run](double part) {
            run.Hooks.Sampled(static_cast<int>(std::clamp(part, 0.0, 1.0) * 1000.0), 1000);
        };
    }
    run.Compute([&] { made.Built = BuildMesh(run.Params, *run.Compiled, meshOptions, mesh); });
    if (made.Built.error == TMeshError::Fault) {
        return TStepEnd::Fail(MeshFaultMessage(made.Built.fault, run.Params.Formula));
    }
    if (made.Built.error != TMeshError::None) {
        return TStepEnd::Fail(ShadedRefusalMessage(made.Built.error));
    }

    TShadedRenderer renderer;
    made.Drawn = renderer.Draw(mesh.vertices, mesh.triangles, view.View, run.Request.Picture,
                               view.Picture, run.Hooks.Painted, mesh.normals);
    const auto count = static_cast<int>(
        std::min<std::size_t>(mesh.triangles.size(), std::numeric_limits<int>::max()));
    made.Vertices = mesh.vertices.size();
    made.Triangles = mesh.triangles.size();
    if (run.Request.KeptMesh != nullptr) {
        *run.Request.KeptMesh = std::move(mesh);
    }
    run.Result.Shaded = {made.Built.nx,  made.Built.ny, made.Built.nz,     made.Vertices,
                         made.Triangles, made.Drawn,    made.Built.samples};
    if (!run.Hooks.Repaint(count)) {
        return TStepEnd::Stop();
    }
    return TStepEnd::Next();
}

} // namespace

const TJobSteps ShadedSteps{PrepareShaded, MakeShaded, SaveViewPicture};

std::optional<std::string> NoSurfaceText(const TShadedJobStats& stats) {
    if (stats.Samples.Empty()) {
        return std::nullopt;
    }
    return NoSurfaceText(stats.Samples.smallest, stats.Samples.largest);
}

TJobOutcome RunShadedJob(const TFieldTexts& texts, const TPictureOptions& options, TView3D& view,
                         const TJobHooks& hooks, const std::string& outputPath,
                         TShadedJobStats* stats, TPaintList* paintList, TMesh* keptMesh) {
    TJobHooks shadedHooks = hooks;
    shadedHooks.Painted = paintList;
    TJobRequest request = PictureJobRequest(options, view, outputPath);
    request.Style = TJobStyle::Shaded;
    request.KeptMesh = keptMesh;
    TJobResult result;
    const TJobOutcome outcome = RunJob(texts, request, shadedHooks, result);
    if (stats != nullptr && outcome == TJobOutcome::Saved) {
        *stats = result.Shaded;
    }
    return outcome;
}

} // namespace zeroset
