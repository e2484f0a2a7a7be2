// Random boxes for the tests that sample one box two ways and compare: small
// boxes on a grid of eighths, now and then reversed or flat along an axis, and
// now and then a thin slab with rows of up to 101 nodes, which reaches the
// row evaluator's full blocks.
#pragma once

#include "common/Types.h"
#include "tests/expr/RandomFormula.h"

#include <cmath>

namespace zeroset::test {

// The next box of random: its corners and nodal points; every other field
// keeps its default.
inline SurfaceParams RandomBox(TRandomFormula& random) {
    const auto bound = [&] { return std::round(random.Uniform(-2.0, 2.0) * 8.0) / 8.0; };
    SurfaceParams params;
    params.DefX1 = bound();
    params.DefY1 = bound();
    params.DefZ1 = bound();
    params.DefX2 = params.DefX1 + random.Uniform(-0.5, 3.0);
    params.DefY2 = params.DefY1 + random.Uniform(-0.5, 3.0);
    params.DefZ2 = params.DefZ1 + random.Uniform(-0.5, 3.0);
    params.NodalPoints = random.Integer(2, 16);
    if (random.Chance(0.1)) {
        params.DefX2 = params.DefX1 + 0.01;
        params.DefZ2 = params.DefZ1 + 0.02;
        params.NodalPoints = random.Integer(90, 101);
    }
    return params;
}

} // namespace zeroset::test
