// One shaded picture job, from the panel's field texts to the saved picture:
// read the parameters, set the window and the viewpoint as the classic job
// does, build the surface's mesh, draw it with a depth buffer and save the
// picture. Qt-free, and reached through the same TJobHooks as the classic
// job, so the GUI, the command line and the tests run the very same job.
#pragma once

#include "app/Params.h"
#include "app/SurfaceJob.h"
#include "app/View3D.h"
#include "render/PaintList.h"
#include "render/PictureOptions.h"
#include "render/Shaded.h"
#include "surface/Mesh.h"

#include <cstddef>
#include <optional>
#include <string>

namespace zeroset {

// Figures of a shaded job that ran to its end.
struct TShadedJobStats {
    int Nx = 0; // samples along each axis
    int Ny = 0;
    int Nz = 0;
    std::size_t Vertices = 0;
    std::size_t Triangles = 0;
    TShadedStats Picture;
    // The smallest and largest value of F at the nodes.
    TSampleRange Samples;
};

// Why a shaded job made no triangle, in the classic job's words
// (NoSurfaceText): F > 0 at every node, or F <= 0 at every node. nullopt
// when both signs occur or nothing was sampled.
std::optional<std::string> NoSurfaceText(const TShadedJobStats& stats);

// Runs one whole shaded job: the picture is made options.Width x
// options.Height and drawn in the shaded style with options.Edges and
// options.Antialias. The fields are read as the classic job reads them and
// give its messages; the nodal points may go up to the mesh's own limit, and
// a refusal there gives the mesh job's message. The view window is shown
// (hooks.ShowView) and the picture cleared before the mesh is built, which
// runs through hooks.Compute; the drawing follows on the calling thread, and
// hooks.Repaint is called once, after it, with the number of triangles. Then
// hooks.Save writes the picture (outputPath only names it in the message of a
// failed save). paintList, when given, receives the picture as vector
// triangles (TShadedRenderer::Draw). keptMesh, when given, receives the mesh
// once the picture is drawn from it, so that the view can draw it again from
// another side without sampling. Every message goes to hooks.Report;
// nothing is thrown. A stop request ends the job as Stopped, unsaved.
TJobOutcome RunShadedJob(const TFieldTexts& texts, const TPictureOptions& options, TView3D& view,
                         const TJobHooks& hooks, const std::string& outputPath,
                         TShadedJobStats* stats = nullptr, TPaintList* paintList = nullptr,
                         TMesh* keptMesh = nullptr);

} // namespace zeroset
