// Random boxes and the points of a box to check a bound over a box against,
// and random formulas that compile, for the tests of the evaluators that
// bound a formula over a box.
#pragma once

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaVariables.h"
#include "expr/IntervalEvaluator.h"
#include "tests/expr/RandomFormula.h"
#include "tests/support/TryCompile.h"

#include <cmath>
#include <string>
#include <vector>

namespace zeroset::test {

// Random formulas of at most maxDepth levels, drawn until one compiles into
// compiled; returns its text.
inline std::string NextCompiled(TRandomFormula& random, int maxDepth, TCompiledFormula& compiled) {
    for (;;) {
        std::string formula = random.Next(random.Integer(1, maxDepth));
        if (TryCompile(formula, compiled)) {
            return formula;
        }
    }
}

// The points of a box a dense check visits: a lattice over it (its corners,
// edges and faces among them), 0 on each axis where the box holds it, and
// random points inside.
inline std::vector<TFormulaVariables> DensePoints(const TBox& box, const TFormulaVariables& params,
                                                  TRandomFormula& random, int lattice,
                                                  int randomPoints) {
    const auto along = [lattice](const TInterval& axis, int i) {
        const double t = static_cast<double>(i) / static_cast<double>(lattice - 1);
        return i == lattice - 1 ? axis.hi : axis.lo + (axis.hi - axis.lo) * t;
    };
    const auto withZero = [](const TInterval& axis, double v) {
        return axis.Contains(0.0) && v != axis.lo && v != axis.hi && std::fabs(v) < 1e-3 ? 0.0 : v;
    };
    std::vector<TFormulaVariables> points;
    TFormulaVariables vars = params;
    for (int i = 0; i < lattice; ++i) {
        for (int j = 0; j < lattice; ++j) {
            for (int k = 0; k < lattice; ++k) {
                vars.X = along(box.x, i);
                vars.Y = along(box.y, j);
                vars.Z = along(box.z, k);
                points.push_back(vars);
            }
        }
    }
    for (int n = 0; n < randomPoints; ++n) {
        vars.X = withZero(box.x, random.Uniform(box.x.lo, box.x.hi));
        vars.Y = withZero(box.y, random.Uniform(box.y.lo, box.y.hi));
        vars.Z = withZero(box.z, random.Uniform(box.z.lo, box.z.hi));
        if (random.Chance(0.1)) {
            vars.X = box.x.Contains(0.0) ? 0.0 : vars.X;
            vars.Y = box.y.Contains(0.0) ? 0.0 : vars.Y;
        }
        points.push_back(vars);
    }
    return points;
}

// A random range: mostly a few units wide around a small centre, sometimes
// tiny, sometimes a single value, sometimes reaching whole numbers exactly.
inline TInterval RandomRange(TRandomFormula& random) {
    const double centre =
        random.Chance(0.2) ? std::round(random.Uniform(-3.0, 3.0)) : random.Uniform(-3.0, 3.0);
    switch (random.Integer(0, 4)) {
    case 0:
        return {centre, centre};
    case 1: {
        const double half = random.Uniform(0.0, 1e-9);
        return {centre - half, centre + half};
    }
    case 2:
        return {std::floor(centre), std::floor(centre) + random.Integer(1, 3)};
    default: {
        const double half = random.Uniform(0.0, 2.0);
        return {centre - half, centre + half};
    }
    }
}

} // namespace zeroset::test
