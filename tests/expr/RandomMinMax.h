// Random formulas with min and max around random parts of the whole language
// (faults among them), for the tests that set evaluators side by side.
#pragma once

#include "tests/expr/RandomFormula.h"

#include <string>

namespace zeroset::test {

inline std::string RandomMinMax(TRandomFormula& random, int depth) {
    if (depth == 0 || random.Chance(0.3)) {
        return random.Next(random.Integer(0, 2));
    }
    const char* name = random.Chance(0.5) ? "min(" : "max(";
    std::string formula = Concat(name, RandomMinMax(random, depth - 1));
    const int more = random.Integer(1, 3);
    for (int n = 0; n < more; ++n) {
        formula = Concat(formula, ";", RandomMinMax(random, depth - 1));
    }
    formula = Concat(formula, ")");
    switch (random.Integer(0, 3)) {
    case 0:
        return Concat(formula, "-0.5");
    case 1:
        return Concat("(", formula, ")*", RandomMinMax(random, depth - 1));
    default:
        return formula;
    }
}

} // namespace zeroset::test
