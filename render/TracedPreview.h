// A traced picture drawn coarser, for following the mouse: one ray for every
// step-th pixel of every step-th row, each spread over the square of pixels
// to its right and below. A preview of a 500 x 500 picture at step 4 costs a
// sixteenth of its rays, and the rays it does trace are those of the pixels
// they stand for, bit for bit.
#pragma once

#include "render/Picture.h"
#include "render/Traced.h"
#include "render/ViewTransform.h"

namespace zeroset {

// The step of the preview that follows a drag.
inline constexpr int TracedPreviewStep = 4;

// The view of the picture of every step-th column and row of a picture seen
// through view: its pixel (c, r) stands where the whole picture's pixel
// (step c, step r) does, so its ray is that pixel's centre ray. step is a
// power of two, so the scaling is exact.
TViewState PreviewView(const TViewState& view, int step) noexcept;

// Traces compiled over clip as the whole of picture would show it through
// view, at one ray a pixel, on every step-th column and row only (into
// coarse, sized here), and fills each step x step square of picture with
// the colour of its top-left pixel. Stops and throws as Render does.
TTracedStats RenderPreview(TTracedRenderer& renderer, const TCompiledFormula& compiled,
                           const TFormulaVariables& params, const TClip& clip,
                           const TViewState& view, int step, int threads, TPicture& coarse,
                           TPicture& picture);

} // namespace zeroset
