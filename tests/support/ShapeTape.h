// Large test formulas of the kind implicit-modelling benchmarks use: a 2-D
// drawing of many circles and rectangles in x and y, joined by min (union)
// and, now and then, max with a negated shape (a hole), built straight into
// a compiled form of about 8,000 items. And the plain tiled evaluation of a
// formula over a picture's pixels (interval culling, simplification per
// region), next to its brute-force twin, shared by the tests and the
// benchmarks.
#pragma once

#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "expr/IntervalEvaluator.h"
#include "expr/Operations.h"
#include "expr/TapeSimplifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace zeroset::test {

// A form of shapes circles and rectangles with centres in [-1, 1]^2, joined
// pairwise: mostly by min, sometimes as a hole, max(a; -b). 610 shapes give
// about 8,000 items (12 per circle, 13 per rectangle, one or two per join).
// The code of the function named name in the operation table.
constexpr unsigned char CodeOf(std::string_view name) {
    for (const TOperationInfo& row : OperationInfos) {
        if (row.name == name) {
            return row.code;
        }
    }
    return 0;
}

inline TCompiledFormula ShapeTape(int shapes = 610, std::uint32_t seed = 1) {
    constexpr unsigned char Sqr = CodeOf("SQR");
    constexpr unsigned char Sqrt = CodeOf("SQRT");
    constexpr unsigned char Abs = CodeOf("ABS");
    std::mt19937 engine(seed);
    const auto uniform = [&engine](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(engine);
    };
    std::vector<TFormulaItem> items;
    const auto number = [&items](double v) { items.push_back({'$', v}); };
    const auto code = [&items](unsigned char c) { items.push_back({c, 0.0}); };
    // One shape, like a signed distance: negative inside.
    const auto shape = [&]() {
        const double cx = uniform(-1.0, 1.0);
        const double cy = uniform(-1.0, 1.0);
        if (uniform(0.0, 1.0) < 0.5) {
            // sqrt(sqr(x-cx)+sqr(y-cy))-r
            code('X');
            number(cx);
            code('-');
            code(Sqr);
            code('Y');
            number(cy);
            code('-');
            code(Sqr);
            code('+');
            code(Sqrt);
            number(uniform(0.01, 0.08));
            code('-');
        } else {
            // max(abs(x-cx)-w; abs(y-cy)-h)
            code('X');
            number(cx);
            code('-');
            code(Abs);
            number(uniform(0.01, 0.06));
            code('-');
            code('Y');
            number(cy);
            code('-');
            code(Abs);
            number(uniform(0.01, 0.06));
            code('-');
            code(MaxCode);
        }
    };
    // A balanced tree of joins, so that a region decides whole subtrees.
    const auto join = [&](auto& self, int count) -> void {
        if (count == 1) {
            shape();
            return;
        }
        self(self, count / 2);
        self(self, count - count / 2);
        if (uniform(0.0, 1.0) < 0.15) {
            // A hole: the first part without the second, max(a; -b).
            code(NegCode);
            code(MaxCode);
        } else {
            code(MinCode);
        }
    };
    join(join, shapes);
    items.push_back({EndMarker, 0.0});
    TCompiledFormula compiled;
    compiled.items = std::move(items);
    return compiled;
}

// What a pixel shows: F <= 0, F > 0, or a fault at its centre.
enum class TPixel : std::uint8_t { Inside, Outside, Undefined };

// A picture of width x height pixels over [x1, x2] x [y1, y2] at z = 0: pixel
// (c, r) is the point x1 + (c + 0.5) * (x2 - x1) / width,
// y2 - (r + 0.5) * (y2 - y1) / height.
struct TPictureGrid {
    int width = 0;
    int height = 0;
    double x1 = -1.0;
    double x2 = 1.0;
    double y1 = -1.0;
    double y2 = 1.0;

    double X(int c) const { return x1 + (c + 0.5) * (x2 - x1) / width; }
    double Y(int r) const { return y2 - (r + 0.5) * (y2 - y1) / height; }
};

inline TPixel PixelAt(const TCompiledFormula& compiled, TFormulaVariables vars) {
    TFormulaError error = TFormulaError::None;
    try {
        const double value = EvaluateFormula(compiled, vars, error);
        if (error != TFormulaError::None) {
            return TPixel::Undefined;
        }
        return value <= 0.0 ? TPixel::Inside : TPixel::Outside;
    } catch (const TArithmeticFault&) {
        return TPixel::Undefined;
    }
}

// Every pixel by EvaluateFormula at its centre.
inline void BruteForcePixels(const TCompiledFormula& compiled, const TPictureGrid& grid,
                             const TFormulaVariables& params, std::vector<TPixel>& pixels) {
    pixels.resize(static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height));
    TFormulaVariables vars = params;
    vars.Z = 0.0;
    for (int r = 0; r < grid.height; ++r) {
        vars.Y = grid.Y(r);
        for (int c = 0; c < grid.width; ++c) {
            vars.X = grid.X(c);
            pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.width) +
                   static_cast<std::size_t>(c)] = PixelAt(compiled, vars);
        }
    }
}

// The same pixels by regions: a region of pixels whose centres the interval
// decides (no fault, all above 0 or all at most 0) is filled at once; another
// is split in four, each quarter working on the form simplified for its
// parent, down to regions of LeafPixels pixels a side, whose centres are
// evaluated one by one with the simplified form. Scratch per level of the
// split, owned by the caller.
class TTiledPixels {
public:
    static constexpr int LeafPixels = 8;

    void Run(const TCompiledFormula& compiled, const TPictureGrid& grid,
             const TFormulaVariables& params, std::vector<TPixel>& pixels) {
        pixels.resize(static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height));
        grid_ = grid;
        params_ = params;
        params_.Z = 0.0;
        pixels_ = &pixels;
        int size = LeafPixels;
        std::size_t depths = 1;
        while (size < std::max(grid.width, grid.height)) {
            size *= 2;
            ++depths;
        }
        // Sized before the split, as each level reads the form of the one
        // above it in place.
        if (levels_.size() < depths) {
            levels_.resize(depths);
        }
        Region(compiled, 0, 0, size, 0);
    }

private:
    struct TLevel {
        TSimplifyWorkspace workspace;
        TCompiledFormula simplified;
    };

    void Fill(int c0, int r0, int c1, int r1, TPixel pixel) {
        for (int r = r0; r < r1; ++r) {
            std::fill_n(pixels_->begin() + static_cast<std::ptrdiff_t>(r) * grid_.width + c0,
                        c1 - c0, pixel);
        }
    }

    void Region(const TCompiledFormula& form, int c0, int r0, int size, std::size_t depth) {
        const int c1 = std::min(c0 + size, grid_.width);
        const int r1 = std::min(r0 + size, grid_.height);
        if (c0 >= c1 || r0 >= r1) {
            return;
        }
        TLevel& level = levels_[depth];
        // The centres' extremes: positions grow with c and fall with r.
        const TBox box{{grid_.X(c0), grid_.X(c1 - 1)}, {grid_.Y(r1 - 1), grid_.Y(r0)}, {0.0, 0.0}};
        const TRegionValue value =
            SimplifyForRegion(form, box, params_, level.simplified, level.workspace);
        if (!value.mayFault && (value.value.lo > 0.0 || value.value.hi <= 0.0)) {
            Fill(c0, r0, c1, r1, value.value.lo > 0.0 ? TPixel::Outside : TPixel::Inside);
            return;
        }
        if (size <= LeafPixels) {
            TFormulaVariables vars = params_;
            for (int r = r0; r < r1; ++r) {
                vars.Y = grid_.Y(r);
                for (int c = c0; c < c1; ++c) {
                    vars.X = grid_.X(c);
                    (*pixels_)[static_cast<std::size_t>(r) * static_cast<std::size_t>(grid_.width) +
                               static_cast<std::size_t>(c)] = PixelAt(level.simplified, vars);
                }
            }
            return;
        }
        const int half = size / 2;
        Region(level.simplified, c0, r0, half, depth + 1);
        Region(level.simplified, c0 + half, r0, half, depth + 1);
        Region(level.simplified, c0, r0 + half, half, depth + 1);
        Region(level.simplified, c0 + half, r0 + half, half, depth + 1);
    }

    TPictureGrid grid_;
    TFormulaVariables params_;
    std::vector<TPixel>* pixels_ = nullptr;
    std::vector<TLevel> levels_;
};

} // namespace zeroset::test
