/*
 * Classifies each pixel of a plane section by recursive quartering. Render covers the picture with
 * one square and passes it to Region, which bounds the formula over the square's pixel centres and
 * then fills it, evaluates it point by point, queues it as a tile or hands it to Split, which
 * calls Region on the quarters. The first pass runs on the calling thread and gathers the tiles,
 * and the workers then finish those with the same two methods. Each depth has its own simplified
 * form, read by the depth below. PaintSection turns the finished classes into colours.
 */
#include "render/Section.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "expr/FormulaEvaluator.h"
#include "render/Tiles.h"

#include <algorithm>

namespace zeroset {

// Sets only the three coordinates, so the parameters already in vars stay as they are. The pairing
// of u and v with axes must match Box and SectionGrid, or the interval test and the point test
// would look at different places.
void TSectionGrid::Place(TFormulaVariables& vars, double u, double v) const {
    switch (Plane.Axis) {
    case TSectionAxis::X:
        vars.X = Plane.Value;
        vars.Y = u;
        vars.Z = v;
        return;
    case TSectionAxis::Y:
        vars.X = u;
        vars.Y = Plane.Value;
        vars.Z = v;
        return;
    case TSectionAxis::Z:
        vars.X = u;
        vars.Y = v;
        vars.Z = Plane.Value;
        return;
    }
}

TBox TSectionGrid::Box(double uLo, double uHi, double vLo, double vHi) const {
    const TInterval u{uLo, uHi};
    const TInterval v{vLo, vHi};
    // The held axis becomes an interval of zero width, so the bounds are taken on the plane itself
    // and not on a slab around it.
    const TInterval fixed{Plane.Value, Plane.Value};
    switch (Plane.Axis) {
    case TSectionAxis::X:
        return {fixed, u, v};
    case TSectionAxis::Y:
        return {u, fixed, v};
    case TSectionAxis::Z:
        break;
    }
    return {u, v, fixed};
}

TSectionGrid SectionGrid(const SurfaceParams& params, TSectionPlane plane, int width, int height) {
    TSectionGrid grid;
    grid.Width = width;
    grid.Height = height;
    grid.Plane = plane;
    switch (plane.Axis) {
    case TSectionAxis::X:
        grid.U1 = params.DefY1;
        grid.U2 = params.DefY2;
        grid.V1 = params.DefZ1;
        grid.V2 = params.DefZ2;
        break;
    case TSectionAxis::Y:
        grid.U1 = params.DefX1;
        grid.U2 = params.DefX2;
        grid.V1 = params.DefZ1;
        grid.V2 = params.DefZ2;
        break;
    case TSectionAxis::Z:
        grid.U1 = params.DefX1;
        grid.U2 = params.DefX2;
        grid.V1 = params.DefY1;
        grid.V2 = params.DefY2;
        break;
    }
    return grid;
}

TSectionPixel SectionPixelAt(const TCompiledFormula& compiled, const TFormulaVariables& vars) {
    TFormulaError error = TFormulaError::None;
    try {
        const double value = EvaluateFormula(compiled, vars, error);
        if (error != TFormulaError::None) {
            return TSectionPixel::Undefined;
        }
        // Zero counts as Inside. Region's tests on whole intervals draw the line at the same
        // place, so a filled pixel and an evaluated one agree.
        return value <= 0.0 ? TSectionPixel::Inside : TSectionPixel::Outside;
    } catch (const TArithmeticFault&) {
        return TSectionPixel::Undefined;
    }
}

// One picture being rendered, shared by its threads.
struct TSectionRenderer::TTask {
    const TSectionGrid& Grid;
    TFormulaVariables Params;
    // Row by row, Width entries a row. Threads write here without a lock because the regions they
    // work on do not overlap.
    TSectionPixel* Pixels;
};

namespace {

void Count(TSectionStats& stats, TSectionPixel pixel, std::size_t count) {
    switch (pixel) {
    case TSectionPixel::Inside:
        stats.Inside += count;
        return;
    case TSectionPixel::Outside:
        stats.Outside += count;
        return;
    case TSectionPixel::Undefined:
        stats.Undefined += count;
        return;
    }
}

} // namespace

void TSectionRenderer::Region(const TTask& task, TWorker& worker, const TCompiledFormula& form,
                              int c0, int r0, int size, std::size_t depth, bool queue) {
    const TSectionGrid& grid = task.Grid;
    const int c1 = std::min(c0 + size, grid.Width);
    const int r1 = std::min(r0 + size, grid.Height);
    // The covering square can reach past the picture, so some quarters hold no pixels. In a 100 x
    // 50 picture the square is 128 a side, and its lower quarters start at row 64, below the last
    // row.
    if (c0 >= c1 || r0 >= r1) {
        return;
    }
    const auto width = static_cast<std::size_t>(grid.Width);
    TLevel& level = worker.Levels[depth];
    // The extremes of the centres: U grows with c and V falls with r.
    const TBox box = grid.Box(grid.U(c0), grid.U(c1 - 1), grid.V(r1 - 1), grid.V(r0));
    const TRegionValue value =
        SimplifyForRegion(form, box, task.Params, level.Simplified, level.Workspace);
    // Bounds of [-3, 0] decide Inside and [0.5, 2] Outside, while [-0.5, 2] decides nothing. A
    // possible fault also prevents the fill, since single pixels may then be Undefined.
    if (!value.mayFault && (value.value.lo > 0.0 || value.value.hi <= 0.0)) {
        const TSectionPixel pixel =
            value.value.lo > 0.0 ? TSectionPixel::Outside : TSectionPixel::Inside;
        for (int r = r0; r < r1; ++r) {
            TSectionPixel* row = task.Pixels + static_cast<std::size_t>(r) * width;
            std::fill(row + c0, row + c1, pixel);
        }
        Count(worker.Stats, pixel,
              static_cast<std::size_t>(r1 - r0) * static_cast<std::size_t>(c1 - c0));
        return;
    }
    if (size <= LeafPixels) {
        TFormulaVariables vars = task.Params;
        for (int r = r0; r < r1; ++r) {
            const double v = grid.V(r);
            TSectionPixel* row = task.Pixels + static_cast<std::size_t>(r) * width;
            for (int c = c0; c < c1; ++c) {
                grid.Place(vars, grid.U(c), v);
                const TSectionPixel pixel = SectionPixelAt(level.Simplified, vars);
                row[c] = pixel;
                Count(worker.Stats, pixel, 1);
            }
        }
        return;
    }
    if (queue && size == TilePixels) {
        // Slots are kept between pictures and tileCount_ marks those in use, so a reused slot can
        // take the new form in the storage it already has.
        if (tileCount_ == tiles_.size()) {
            tiles_.emplace_back();
        }
        TTile& tile = tiles_[tileCount_++];
        tile.C0 = c0;
        tile.R0 = r0;
        // The form must be copied: the next region at this depth overwrites level.Simplified long
        // before a worker reads the tile.
        tile.Form.items.assign(level.Simplified.items.begin(), level.Simplified.items.end());
        return;
    }
    Split(task, worker, level.Simplified, c0, r0, size, depth);
}

void TSectionRenderer::Split(const TTask& task, TWorker& worker, const TCompiledFormula& form,
                             int c0, int r0, int size, std::size_t depth) {
    const int half = size / 2;
    // Only quarters of something larger than a tile may be queued. Workers start from Split at
    // exactly TilePixels, so they get false here and never change tiles_ while others read it.
    const bool queue = size > TilePixels;
    // The quarters write to the level at depth + 1, one after another, which leaves form, held a
    // level higher, intact for all four.
    Region(task, worker, form, c0, r0, half, depth + 1, queue);
    Region(task, worker, form, c0 + half, r0, half, depth + 1, queue);
    Region(task, worker, form, c0, r0 + half, half, depth + 1, queue);
    Region(task, worker, form, c0 + half, r0 + half, half, depth + 1, queue);
}

TSectionStats TSectionRenderer::Render(const TCompiledFormula& compiled, const TSectionGrid& grid,
                                       const TFormulaVariables& params, int threads,
                                       std::vector<TSectionPixel>& pixels) {
    const int width = std::max(grid.Width, 0);
    const int height = std::max(grid.Height, 0);
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // An empty picture ends here, before U or V could divide by a zero Width or Height.
    if (pixels.empty()) {
        return {};
    }
    threads = TileThreads(threads);
    // The whole picture as one square region, halved at each level down to
    // a leaf: a level each, sized before the split, as each level reads the
    // form of the one above it in place.
    int size = LeafPixels;
    std::size_t depths = 1;
    // For 500 x 500 the size doubles from 8 to 512, giving 7 depths; the loop for tileDepth below
    // then counts 512, 256 and 128, so tiles lie at depth 3 and leaves at depth 6.
    while (size < std::max(width, height)) {
        size *= 2;
        ++depths;
    }
    if (workers_.size() < static_cast<std::size_t>(threads)) {
        workers_.resize(static_cast<std::size_t>(threads));
    }
    // Workers beyond the current thread count are reset too, because the sum at the end reads all
    // of them and would otherwise add counts of an earlier picture.
    for (TWorker& worker : workers_) {
        if (worker.Levels.size() < depths) {
            worker.Levels.resize(depths);
        }
        worker.Stats = {};
    }
    // Below the tiles, a tile's quarters are at the depth they have under
    // the whole picture.
    std::size_t tileDepth = 0;
    for (int s = size; s > TilePixels; s /= 2) {
        ++tileDepth;
    }

    const TTask task{grid, params, pixels.data()};
    tileCount_ = 0;
    // Worker 0 serves the calling thread here, and the pixels it fills on the way stay counted in
    // its Stats.
    Region(task, workers_[0], compiled, 0, 0, size, 0, true);
    ThrowIfStopRequested();

    const auto tiles = static_cast<int>(tileCount_);
    RunTiles(workers_, threads, tiles, [&](TWorker& worker, int n) {
        const TTile& tile = tiles_[static_cast<std::size_t>(n)];
        // The tile's own bounds were already found undecided, so work resumes with its quarters,
        // which Split places at tileDepth + 1.
        Split(task, worker, tile.Form, tile.C0, tile.R0, TilePixels, tileDepth);
    });
    TSectionStats stats;
    for (const TWorker& worker : workers_) {
        stats.Inside += worker.Stats.Inside;
        stats.Outside += worker.Stats.Outside;
        stats.Undefined += worker.Stats.Undefined;
    }
    return stats;
}

// Expects pixels to hold at least Width x Height entries for this picture's size; nothing here
// checks it.
void PaintSection(const std::vector<TSectionPixel>& pixels, TPicture& picture) {
    const auto width = static_cast<std::size_t>(picture.Width());
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* row = picture.RowToDraw(y);
        const TSectionPixel* from = pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < picture.Width(); ++x) {
            const TSectionPixel pixel = from[x];
            PutPixel(row, x,
                     pixel == TSectionPixel::Inside    ? SectionInsideColor
                     : pixel == TSectionPixel::Outside ? SectionOutsideColor
                                                       : SectionUndefinedColor);
        }
    }
    // All three colours are told even if one was not painted. That can only withdraw the picture's
    // promise of holding no marker pixel, never keep it wrongly.
    picture.Drew(SectionInsideColor);
    picture.Drew(SectionOutsideColor);
    picture.Drew(SectionUndefinedColor);
}

} // namespace zeroset
