#include "app/KeptSurface.h"

#include "common/ArithmeticFault.h"
#include "render/ViewTransform.h"
#include "surface/ExtractSurface.h"
#include "surface/MeshSimplify.h"
#include "surface/SurfaceError.h"

#include <string>

namespace zeroset {

SurfaceParams KeptParamsWithView(const TKeptSurface& kept, const SurfaceParams& fields) {
    SurfaceParams params = kept.Params;
    params.X1 = fields.X1;
    params.X2 = fields.X2;
    params.Y1 = fields.Y1;
    params.Y2 = fields.Y2;
    params.Alfa = fields.Alfa;
    params.Beta = fields.Beta;
    params.D = fields.D;
    return params;
}

std::shared_ptr<const TMesh> KeptPreviewMesh(TKeptSurface& kept) {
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
                                      TShadedRenderer& renderer, const TSampleGrid& grid,
                                      TTriangleList& list, TPaintList* painted,
                                      TKeptDetail detail) {
    try {
        // The picture, the window and the eye, in the Start's order, so that
        // the same fields fail with the same message.
        if (const TViewAngleError angles = PrepareView(view, params);
            angles != TViewAngleError::None) {
            return TJobMessage{
                TMessageKind::Error, std::string(ViewAngleErrorText(angles)), std::nullopt, {}};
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
            if (mesh) {
                renderer.Draw(mesh->vertices, mesh->triangles, view.View, options, view.Picture,
                              painted);
            }
            return std::nullopt;
        }
        if (kept.Options.Order == TPaintOrder::Depth) {
            // The eye in grid coordinates exactly as the Start computes it:
            // the new order is the one a Start from this eye extracts.
            const double h = kept.H;
            const TVector3 eye{(view.View.Eye.x - params.DefX1) / h,
                               (view.View.Eye.y - params.DefY1) / h,
                               (view.View.Eye.z - params.DefZ1) / h};
            if (const TSurfaceError refusal = ExtractSurfaceFarToNear(grid, list, eye);
                refusal != TSurfaceError::None) {
                return TJobMessage{
                    TMessageKind::Error, std::string(SurfaceErrorText(refusal)), std::nullopt, {}};
            }
        }
        TJobHooks hooks;
        hooks.Repaint = [](int) { return true; };
        hooks.Painted = painted;
        DrawSurface(view, params, kept.H, list, hooks);
        return std::nullopt;
    } catch (const TArithmeticFault& fault) {
        return FaultMessage(fault.what());
    }
}

} // namespace zeroset
