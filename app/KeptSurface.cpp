/*
 * Redraws a finished Start's surface for another view, from the mesh, the formula or the triangle
 * list it left. KeptOptions fixes the options to keep, KeptParamsWithView merges a new view into
 * the kept parameters, and RedrawKept draws with them. KeptPreviewMesh has to run before a shaded
 * preview for the coarser mesh to be used, because RedrawKept only reads it and otherwise falls
 * back to the full one. Redraws in depth order rewrite the list in the shared workspace.
 */
#include "app/KeptSurface.h"

#include "app/TracedJob.h"
#include "common/ArithmeticFault.h"
#include "render/ViewTransform.h"
#include "surface/ExtractSurface.h"
#include "surface/MeshSimplify.h"
#include "surface/SurfaceError.h"

#include <string>
#include <variant>

namespace zeroset {

TPictureOptions KeptOptions(TPictureOptions start, bool edgesDrawn) {
    // An explicit On or Off passes through unchanged; only Auto depends on edgesDrawn.
    if (start.Edges == TEdgeMode::Auto) {
        start.Edges = edgesDrawn ? TEdgeMode::On : TEdgeMode::Off;
    }
    return start;
}

SurfaceParams KeptParamsWithView(const TKeptSurface& kept, const SurfaceParams& fields) {
    SurfaceParams params = kept.Params;
    for (const TField& field : Fields) {
        // The field table decides what belongs to the view. A field marked View must point to a
        // double member, or std::get throws std::bad_variant_access.
        if (field.View) {
            // Every field of the view holds a real number.
            const auto member = std::get<double SurfaceParams::*>(field.Param);
            params.*member = fields.*member;
        }
    }
    return params;
}

std::shared_ptr<const TMesh> KeptPreviewMesh(TKeptSurface& kept) {
    // A preview once made is returned as it is, so whoever replaces Mesh must also reset Preview.
    if (!kept.Preview && kept.Mesh) {
        kept.Preview =
            kept.Mesh->triangles.size() <= PreviewMeshTriangles
                ? kept.Mesh
                : std::make_shared<const TMesh>(SimplifyMeshTo(*kept.Mesh, PreviewMeshTriangles));
    }
    return kept.Preview;
}

std::optional<TJobMessage> RedrawKept(const TKeptSurface& kept, TView3D& view,
                                      const SurfaceParams& params, const TPictureOptions& shaded,
                                      TKeptRenderers& renderers, TPaintList* painted,
                                      TKeptDetail detail) {
    // Arithmetic faults from any step below become a message; other exceptions pass through to the
    // caller.
    try {
        // The picture, the window and the eye, in the Start's order, so that
        // the same fields fail with the same message.
        if (const TViewAngleError angles = PrepareView(view, params);
            angles != TViewAngleError::None) {
            return ErrorMessage(ViewAngleErrorText(angles));
        }
        if (kept.Options.Style == TPictureStyle::Shaded) {
            const bool preview = detail == TKeptDetail::Preview;
            const TMesh* mesh = preview && kept.Preview ? kept.Preview.get() : kept.Mesh.get();
            TPictureOptions options = shaded;
            if (preview) {
                // Its cost goes with the samples and the edges, too.
                options.Antialias = 1;
                options.Edges = TEdgeMode::Off;
            }
            // A kept surface without its mesh draws nothing and still returns nullopt, as do the
            // other styles without their source.
            if (mesh) {
                renderers.Shaded.Draw(mesh->vertices, mesh->triangles, view.View, options,
                                      view.Picture, painted);
            }
            return std::nullopt;
        }
        if (kept.Options.Style == TPictureStyle::Traced) {
            if (kept.Formula) {
                // The options are the kept ones here: the shaded argument has no effect on this
                // style.
                TraceSurface(*kept.Formula, params, kept.Options, view, renderers.Traced,
                             detail == TKeptDetail::Preview ? TTracedDetail::Preview
                                                            : TTracedDetail::Full);
            }
            return std::nullopt;
        }
        if (!kept.Workspace) {
            return std::nullopt;
        }
        // Although kept is const, the workspace behind its pointer is not, and the extraction
        // below writes to its List and Scratch.
        TSurfaceWorkspace& workspace = *kept.Workspace;
        // In any other order the list is drawn just as it stands, so nobody may have refilled it
        // since the Start.
        if (kept.Options.Order == TPaintOrder::Depth) {
            // The eye in grid coordinates exactly as the Start computes it:
            // the new order is the one a Start from this eye extracts.
            if (const TSurfaceError refusal =
                    ExtractSurfaceFarToNear(workspace.Grid, workspace.List,
                                            GridEye(view.View, params, kept.H), workspace.Scratch);
                refusal != TSurfaceError::None) {
                // A refusal returns before DrawSurface, so no list from a failed extraction is
                // drawn.
                return ErrorMessage(SurfaceErrorText(refusal));
            }
        }
        TJobHooks hooks;
        // This redraw has no caller's hooks to consult, so Repaint simply answers true.
        hooks.Repaint = [](int) { return true; };
        hooks.Painted = painted;
        DrawSurface(view, params, kept.H, workspace.List, hooks);
        return std::nullopt;
    } catch (const TArithmeticFault& fault) {
        return FaultMessage(fault.what());
    }
}

} // namespace zeroset
