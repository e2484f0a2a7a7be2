// The view of what the last Start kept, without any window: the gestures
// that turn, zoom and move it as new texts of the view's fields, and the
// redraws of the kept surface from those texts in the style of that Start,
// coarser while a drag of a big shaded mesh is under way. The panel holds one
// and shows what it draws; the tests and the benchmarks drive it alone.
#pragma once

#include "app/KeptSurface.h"
#include "app/Params.h"
#include "app/SurfaceJob.h"
#include "app/View3D.h"
#include "app/ViewGesture.h"
#include "render/PaintList.h"
#include "render/Shaded.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zeroset {

// What became of a gesture.
enum class TGestureOutcome : std::uint8_t {
    Applied,     // Texts holds the new view
    NoSurface,   // no Start has kept a surface: nothing to turn
    NotNumbers,  // a view field does not read as a number: nothing to count from
    NoDragStart, // a drag whose press was not seen: it waits for the next press
};

struct TGestureResult {
    TGestureOutcome Outcome = TGestureOutcome::NoSurface;
    // The texts given, with the view fields the gesture changes rewritten
    // when it was applied; as given otherwise.
    TFieldTexts Texts;
};

// What a redraw did.
struct TRedrawResult {
    // The picture was cleared and drawn again, perhaps only in part (see
    // Trouble); false when the texts or the lack of a kept surface stopped it
    // before it touched the picture.
    bool Drawn = false;
    // The message a Start would have shown for those texts (a malformed
    // field, refused angles, a fault); nullopt once the picture is drawn.
    std::optional<TJobMessage> Trouble;
};

// How the kept surface is drawn in another style (TViewSession::RestyleWay).
enum class TRestyle : std::uint8_t {
    Nothing,  // no kept surface, or it is already in that style
    FromGrid, // classic and depth order, one into the other: the kept sample
              // grid extracted again (Restyle), without sampling
    Job,      // to or from the shaded or the traced style: that style's job,
              // run with the kept fields and the view of the fields
              // (RestyleTexts)
};

// Shaded meshes with more triangles than this follow a drag as their preview
// unless the holder chooses another limit.
inline constexpr std::size_t DefaultPreviewTriangles = 100000;

class TViewSession {
public:
    // Keeps what a Start painted to its end. The classic styles draw from the
    // workspace that Start filled (kept.Workspace, shared with the caller);
    // the shaded style from kept.Mesh. The picture on screen is
    // that Start's, drawn with kept.Params.
    void Keep(TKeptSurface kept);
    // Forgets the kept surface, before a Start refills what it draws from.
    void Forget();
    bool HasKept() const noexcept { return kept_.has_value(); }
    // The kept surface, or null before a Start has kept one.
    const TKeptSurface* Kept() const noexcept { return kept_ ? &*kept_ : nullptr; }

    // Shaded meshes with more triangles than this are redrawn as their
    // preview mesh (KeptPreviewMesh) while a drag is under way.
    void SetPreviewTriangles(std::size_t triangles) noexcept { previewTriangles_ = triangles; }

    // The press of a drag: the view that the drag's moves count from, read
    // from texts; none without a kept surface or with a view field that is
    // not a number (the drag then waits for the next press).
    void StartDrag(const TFieldTexts& texts);
    // A press that gives a drag no view to count from (one while a job runs).
    void DropDrag() noexcept { dragStart_.reset(); }

    // The texts after gesture, for a picture of width x height pixels: a
    // drag (Turn, Pan) counts from the view at its press, the other gestures
    // from the view of texts. Only the fields the gesture changes are
    // rewritten (WriteViewTexts).
    TGestureResult ApplyGesture(const TFieldTexts& texts, const TViewGesture& gesture, int width,
                                int height) const;

    // Home: texts with the seven view fields of the last Start; nullopt
    // before a Start has kept a surface.
    std::optional<TFieldTexts> HomeTexts(const TFieldTexts& texts) const;

    // Draws the kept surface into view as a Start with texts paints it in the
    // kept style, byte for byte: the view fields are read from texts, the
    // box, formula and sampling stay the Start's. While dragging, a shaded
    // mesh above the preview limit and a traced picture are drawn as their
    // previews (ShowsPreview).
    // Before any Start, nothing is drawn.
    TRedrawResult Redraw(const TFieldTexts& texts, bool dragging, TView3D& view);

    // How the kept surface is drawn in the style and order of options.
    TRestyle RestyleWay(const TPictureOptions& options) const noexcept;
    // The kept classic surface drawn in order from its sample grid, as a
    // Start in that order with texts paints it (the view fields from texts),
    // and kept in that order for the redraws that follow. Nothing is drawn
    // unless RestyleWay gives FromGrid.
    TRedrawResult Restyle(const TFieldTexts& texts, TPaintOrder order, TView3D& view);
    // The fields of the job that draws the kept surface in another style:
    // the last Start's, with the view fields of texts; nullopt before a
    // Start has kept a surface.
    std::optional<TFieldTexts> RestyleTexts(const TFieldTexts& texts) const;

    // Whether the last redraw drew a preview in place of the full picture.
    bool ShowsPreview() const noexcept { return previewShown_; }
    // The parameters of the picture last drawn in full, when it is a finished
    // drawing of the kept surface.
    const std::optional<SurfaceParams>& Shown() const noexcept { return shown_; }

    // The picture last drawn in full, drawn once more aside at width x
    // height as vector triangles (what a vector file is written from);
    // nullopt when no finished drawing is shown, the drawing fails, or the
    // picture is traced (it has no triangles).
    std::optional<TPaintList> ShownPaintList(int width, int height);

private:
    std::optional<TKeptSurface> kept_;
    std::optional<SurfaceParams> shown_;
    std::optional<TViewValues> dragStart_;
    TKeptRenderers renderers_;
    std::size_t previewTriangles_ = DefaultPreviewTriangles;
    bool previewShown_ = false;
};

} // namespace zeroset
