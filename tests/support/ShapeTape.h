// Large test formulas of the kind implicit-modelling benchmarks use: a 2-D
// drawing of many circles and rectangles in x and y, joined by min (union)
// and, now and then, max with a negated shape (a hole), built straight into
// a compiled form of about 8,000 items. And the brute-force twin of the
// section renderer (render/Section.h), shared by the tests and the
// benchmarks.
#pragma once

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "expr/Operations.h"
#include "render/Section.h"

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

// Every pixel of a section by EvaluateFormula at its centre, the centre
// computed here on its own from the grid's bounds: the brute-force twin of
// TSectionRenderer.
inline void BruteForcePixels(const TCompiledFormula& compiled, const TSectionGrid& grid,
                             const TFormulaVariables& params, std::vector<TSectionPixel>& pixels) {
    pixels.resize(static_cast<std::size_t>(grid.Width) * static_cast<std::size_t>(grid.Height));
    for (int r = 0; r < grid.Height; ++r) {
        const double v = grid.V2 - (r + 0.5) * (grid.V2 - grid.V1) / grid.Height;
        for (int c = 0; c < grid.Width; ++c) {
            const double u = grid.U1 + (c + 0.5) * (grid.U2 - grid.U1) / grid.Width;
            TFormulaVariables vars = params;
            const double fixed = grid.Plane.Value;
            switch (grid.Plane.Axis) {
            case TSectionAxis::X:
                vars.X = fixed;
                vars.Y = u;
                vars.Z = v;
                break;
            case TSectionAxis::Y:
                vars.X = u;
                vars.Y = fixed;
                vars.Z = v;
                break;
            case TSectionAxis::Z:
                vars.X = u;
                vars.Y = v;
                vars.Z = fixed;
                break;
            }
            TSectionPixel pixel = TSectionPixel::Undefined;
            TFormulaError error = TFormulaError::None;
            try {
                const double value = EvaluateFormula(compiled, vars, error);
                if (error == TFormulaError::None) {
                    pixel = value <= 0.0 ? TSectionPixel::Inside : TSectionPixel::Outside;
                }
            } catch (const TArithmeticFault&) {
            }
            pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.Width) +
                   static_cast<std::size_t>(c)] = pixel;
        }
    }
}

} // namespace zeroset::test
