#include "app/ViewSession.h"

#include "common/ArithmeticFault.h"
#include "surface/ExtractSurface.h"
#include "surface/SurfaceError.h"

#include <utility>
#include <variant>

namespace zeroset {

void TViewSession::Keep(TKeptSurface kept) {
    shown_ = kept.Params;
    kept_ = std::move(kept);
    previewShown_ = false;
}

void TViewSession::Forget() {
    kept_.reset();
    shown_.reset();
    previewShown_ = false;
}

void TViewSession::StartDrag(const TFieldTexts& texts) {
    dragStart_.reset();
    if (kept_) {
        dragStart_ = ReadViewValues(texts);
    }
}

TGestureResult TViewSession::ApplyGesture(const TFieldTexts& texts, const TViewGesture& gesture,
                                          int width, int height) const {
    TGestureResult result{TGestureOutcome::NoSurface, texts};
    if (!kept_) {
        return result;
    }
    const std::optional<TViewValues> current = ReadViewValues(texts);
    if (!current) {
        result.Outcome = TGestureOutcome::NotNumbers;
        return result;
    }
    const bool drag = gesture.Kind == TGestureKind::Turn || gesture.Kind == TGestureKind::Pan;
    if (drag && !dragStart_) {
        result.Outcome = TGestureOutcome::NoDragStart;
        return result;
    }
    const TViewValues& start = drag ? *dragStart_ : *current;
    WriteViewTexts(zeroset::ApplyGesture(start, gesture, width, height), gesture.Kind, width,
                   height, result.Texts);
    result.Outcome = TGestureOutcome::Applied;
    return result;
}

std::optional<TFieldTexts> TViewSession::HomeTexts(const TFieldTexts& texts) const {
    if (!kept_) {
        return std::nullopt;
    }
    TFieldTexts home = texts;
    CopyViewTexts(kept_->Texts, home);
    return home;
}

TRedrawResult TViewSession::Redraw(const TFieldTexts& texts, bool dragging, TView3D& view) {
    TRedrawResult result;
    if (!kept_) {
        return result;
    }
    // The picture is drawn from what the fields read back as, so that it is
    // the picture a Start with these fields paints; only the box and what
    // was sampled in it are the kept ones.
    bool preview = false;
    try {
        const auto read = ReadParams(texts);
        if (const auto* field = std::get_if<TMalformedField>(&read)) {
            result.Trouble = ErrorMessage(MalformedFieldText(*field));
        } else {
            const SurfaceParams params = KeptParamsWithView(*kept_, std::get<SurfaceParams>(read));
            // A big shaded mesh and a traced picture follow the mouse
            // coarser; the release draws them in full.
            preview =
                dragging && ((kept_->Mesh && kept_->Mesh->triangles.size() > previewTriangles_) ||
                             kept_->Options.Style == TPictureStyle::Traced);
            if (preview) {
                KeptPreviewMesh(*kept_);
            }
            result.Drawn = true;
            result.Trouble = RedrawKept(*kept_, view, params, kept_->Options, renderers_, nullptr,
                                        preview ? TKeptDetail::Preview : TKeptDetail::Full);
            if (!result.Trouble) {
                shown_ = params;
            }
        }
    } catch (const TArithmeticFault& fault) {
        result.Trouble = FaultMessage(fault.what());
    }
    previewShown_ = preview && !result.Trouble;
    if (result.Trouble) {
        shown_.reset();
    }
    return result;
}

TRestyle TViewSession::RestyleWay(const TPictureOptions& options) const noexcept {
    if (!kept_) {
        return TRestyle::Nothing;
    }
    const TPictureOptions& kept = kept_->Options;
    // Each style but the classic ones draws from what only its own job
    // makes (a mesh, a traced formula).
    if (kept.Style != options.Style) {
        return TRestyle::Job;
    }
    if (kept.Style != TPictureStyle::Classic || kept.Order == options.Order) {
        return TRestyle::Nothing;
    }
    // A classic Start keeps its workspace; without it the grid must be
    // sampled again, as a Start does.
    return kept_->Workspace ? TRestyle::FromGrid : TRestyle::Job;
}

TRedrawResult TViewSession::Restyle(const TFieldTexts& texts, TPaintOrder order, TView3D& view) {
    if (RestyleWay(TPictureOptions{.Style = TPictureStyle::Classic, .Order = order}) !=
        TRestyle::FromGrid) {
        return {};
    }
    kept_->Options.Order = order;
    if (order == TPaintOrder::Classic) {
        // The classic redraws draw the list as they find it: here it must be
        // in the extraction's own order again, as a classic Start leaves it.
        // The depth order's redraws sort the grid's cells for every eye.
        TSurfaceWorkspace& workspace = *kept_->Workspace;
        if (const TSurfaceError refusal =
                ExtractSurface(workspace.Grid, workspace.List, workspace.Scratch);
            refusal != TSurfaceError::None) {
            shown_.reset();
            previewShown_ = false;
            return {.Drawn = false, .Trouble = ErrorMessage(SurfaceErrorText(refusal))};
        }
    }
    return Redraw(texts, false, view);
}

std::optional<TFieldTexts> TViewSession::RestyleTexts(const TFieldTexts& texts) const {
    if (!kept_) {
        return std::nullopt;
    }
    TFieldTexts restyled = kept_->Texts;
    CopyViewTexts(texts, restyled);
    return restyled;
}

std::optional<TPaintList> TViewSession::ShownPaintList(int width, int height) {
    if (!kept_ || !shown_ || kept_->Options.Style == TPictureStyle::Traced) {
        return std::nullopt;
    }
    TView3D aside;
    aside.Picture.SetPicture(width, height);
    TPaintList painted;
    if (RedrawKept(*kept_, aside, *shown_, kept_->Options, renderers_, &painted)) {
        return std::nullopt;
    }
    return painted;
}

} // namespace zeroset
