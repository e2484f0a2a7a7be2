/*
 * Renders the view at reduced size into one picture, then enlarges that into the full-size one by
 * repeating pixels.
 */
#include "render/TracedPreview.h"

#include <cstddef>
#include <cstring>

namespace zeroset {

TViewState PreviewView(const TViewState& view, int step) noexcept {
    TViewState coarse = view;
    const double s = static_cast<double>(step);
    // A column is ScaleX * u + OriginX, so dividing both terms divides the column: 8 becomes 2 at
    // step 4.
    coarse.ScaleX = view.ScaleX / s;
    coarse.ScaleY = view.ScaleY / s;
    coarse.OriginX = view.OriginX / s;
    coarse.OriginY = view.OriginY / s;
    return coarse;
}

TTracedStats RenderPreview(TTracedRenderer& renderer, const TCompiledFormula& compiled,
                           const TFormulaVariables& params, const TClip& clip,
                           const TViewState& view, int step, int threads, TPicture& coarse,
                           TPicture& picture) {
    const int width = picture.Width();
    const int height = picture.Height();
    // Rounded up so a partial last square has a source: width 501 at step 4 gives 126 columns, and
    // x = 500 reads column 125.
    coarse.SetPicture((width + step - 1) / step, (height + step - 1) / step);
    TTracedOptions options;
    options.Antialias = 1;
    options.Threads = threads;
    const TTracedStats stats =
        renderer.Render(compiled, params, clip, PreviewView(view, step), options, coarse);
    // Copying starts only after Render returns, so if it throws, picture keeps its old pixels.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = coarse.Row(y / step);
        std::uint8_t* to = picture.Row(y);
        for (int x = 0; x < width; ++x) {
            std::memcpy(to + 3 * static_cast<std::size_t>(x),
                        from + 3 * static_cast<std::size_t>(x / step), 3);
        }
    }
    return stats;
}

} // namespace zeroset
