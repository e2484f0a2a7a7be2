// Tracing a surface into a view, as the traced style's job does and as the
// view draws a kept traced surface again from another side.
#pragma once

#include "app/Params.h"
#include "app/View3D.h"
#include "expr/FormulaCompiler.h"
#include "render/PictureOptions.h"
#include "render/Traced.h"

#include <cstdint>

namespace zeroset {

// How much of a traced picture is drawn.
enum class TTracedDetail : std::uint8_t {
    Full,    // every pixel, antialiased as options ask
    Preview, // every TracedPreviewStep-th column and row, one ray each,
             // spread over the pixels between (TracedPreview.h)
};

// Traces F = 0 of compiled (K..T from p) inside the clip region of
// options.Clip over p's box into view's picture, whose view state is already
// set for it (PrepareView).
TTracedStats TraceSurface(const TCompiledFormula& compiled, const SurfaceParams& p,
                          const TPictureOptions& options, TView3D& view, TTracedRenderer& renderer,
                          TTracedDetail detail = TTracedDetail::Full);

} // namespace zeroset
