// The shaded picture's steps of a job (Job.h): set the window and the
// viewpoint as the classic job does, build the surface's mesh and draw it
// with a depth buffer.
#pragma once

#include "app/Job.h"
#include "app/Params.h"
#include "app/View3D.h"
#include "render/PaintList.h"
#include "render/PictureOptions.h"
#include "surface/Mesh.h"

#include <optional>
#include <string>

namespace zeroset {

// Why a shaded job made no triangle, in the classic job's words
// (NoSurfaceText): F > 0 at every node, or F <= 0 at every node. nullopt
// when both signs occur or nothing was sampled.
std::optional<std::string> NoSurfaceText(const TShadedJobStats& stats);

// Runs one shaded job (RunJob): the picture is made options.Width x
// options.Height and drawn in the shaded style with options.Edges and
// options.Antialias. The fields are read as the classic job reads them and
// give its messages; the nodal points may go up to the mesh's own limit, and
// a refusal there gives the mesh job's message. The view window is shown
// (hooks.ShowView) and the picture cleared before the mesh is built, which
// runs through hooks.Compute; the drawing follows on the calling thread, and
// hooks.Repaint is called once, after it, with the number of triangles.
// outputPath only names the file in the message of a failed save. paintList,
// when given, receives the picture as vector triangles
// (TShadedRenderer::Draw). keptMesh, when given, receives the mesh once the
// picture is drawn from it. stats, when given, receives the figures of a
// saved job.
TJobOutcome RunShadedJob(const TFieldTexts& texts, const TPictureOptions& options, TView3D& view,
                         const TJobHooks& hooks, const std::string& outputPath,
                         TShadedJobStats* stats = nullptr, TPaintList* paintList = nullptr,
                         TMesh* keptMesh = nullptr);

} // namespace zeroset
