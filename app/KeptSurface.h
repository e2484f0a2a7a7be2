// What a finished Start leaves behind so that the view can be turned and
// zoomed without sampling again, and the drawing of it for another view.
// Qt-free: the panel, the tests and the benchmarks draw it the same way.
#pragma once

#include "app/JobMessages.h"
#include "app/Params.h"
#include "app/SurfaceJob.h"
#include "app/View3D.h"
#include "render/PaintList.h"
#include "render/PictureOptions.h"
#include "render/Shaded.h"
#include "render/Traced.h"
#include "surface/ExtractSurface.h"
#include "surface/Mesh.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace zeroset {

// A Start's surface: its fields, their parameters, its picture's style and
// what that style draws from. The classic styles draw from the triangle list
// of the Start's workspace (and, in depth order, extract it again from the
// sample grid there, as the Start left it), which the kept surface shares
// with whoever ran the Start; the shaded style from its own mesh.
struct TKeptSurface {
    TFieldTexts Texts;
    SurfaceParams Params;
    TPictureOptions Options;
    double H = 0.0; // the grid step of the Start's sampling
    std::shared_ptr<const TMesh> Mesh;
    // The coarser mesh that follows a drag in place of Mesh, made from it at
    // the first preview (KeptPreviewMesh) and kept for the next ones.
    std::shared_ptr<const TMesh> Preview;
    // The workspace of a classic Start; a later Start samples into another
    // one as long as this one is kept.
    std::shared_ptr<TSurfaceWorkspace> Workspace;
    // The compiled formula of a traced Start, which its redraws trace again.
    std::shared_ptr<const TCompiledFormula> Formula;
};

// The most triangles of a preview mesh: few enough to follow the mouse.
inline constexpr std::size_t PreviewMeshTriangles = 60000;

// How much of the kept surface a redraw draws.
enum class TKeptDetail : std::uint8_t {
    Full,    // all of it, in the options given
    Preview, // a shaded mesh's preview: Preview, without edges or antialiasing;
             // a traced picture's: every fourth column and row (TracedPreview.h)
};

// What the redraws of a kept surface keep from one to the next: the scratch
// of the renderers that draw without sampling.
struct TKeptRenderers {
    TShadedRenderer Shaded;
    TTracedRenderer Traced;
};

// The options a Start's surface is kept with, for its redraws: start, with
// automatic edges settled as that Start decided them (edgesDrawn). The
// decision goes with the triangles' size on screen, which every zoom step
// changes; redrawn each time, the edges of a fine mesh would come and go
// while zooming.
TPictureOptions KeptOptions(TPictureOptions start, bool edgesDrawn);

// kept's preview mesh, made on the first call: Mesh itself when it has at
// most PreviewMeshTriangles, else Mesh clustered to at most that many
// (SimplifyMeshTo). Nothing without a mesh.
std::shared_ptr<const TMesh> KeptPreviewMesh(TKeptSurface& kept);

// The kept parameters with the view of fields: the 2-D window, the angles and
// the distance. Everything that decides the samples stays the Start's.
SurfaceParams KeptParamsWithView(const TKeptSurface& kept, const SurfaceParams& fields);

// Draws the kept surface into view as a Start with params (KeptParamsWithView)
// would paint it in the kept style, byte for byte, without sampling:
//   classic: the drawing pass over the workspace's list as the Start left it;
//   depth order: the list extracted again from the workspace's grid, far to
//     near from the new eye, then the drawing pass;
//   shaded: the kept mesh through renderers.Shaded, with shaded's edges and
//     antialiasing; with detail Preview, its preview mesh (Mesh until one is
//     made) without edges, one sample a pixel;
//   traced: the kept formula traced again through renderers.Traced, with the
//     kept clip and antialiasing; with detail Preview, coarser (TTracedDetail).
// painted, when given, receives the picture as vector triangles. Returns the
// message a Start would have shown for a refusal or a fault; nullopt once the
// picture is drawn.
std::optional<TJobMessage> RedrawKept(const TKeptSurface& kept, TView3D& view,
                                      const SurfaceParams& params, const TPictureOptions& shaded,
                                      TKeptRenderers& renderers, TPaintList* painted = nullptr,
                                      TKeptDetail detail = TKeptDetail::Full);

} // namespace zeroset
