// Helpers shared by the test suites of every unit: the fault an action
// raises, the panel's default formula and box, and the paired value and
// error checks of the formula engine.
#pragma once

#include "common/ArithmeticFault.h"
#include "common/Types.h"
#include "expr/FormulaError.h"
#include "expr/FormulaVariables.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zeroset::test {

// The control panel's default formula (the field EditRov as the program starts).
inline constexpr const char* DefaultFormula =
    "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*(x*y+x*z+y*z)-9*("
    "x^2+y^2+z^2)-9*(x+y+z)+1";

inline SurfaceParams Box(double x1, double x2, double y1, double y2, double z1, double z2,
                         std::int32_t nodalPoints) {
    SurfaceParams params;
    params.DefX1 = x1;
    params.DefX2 = x2;
    params.DefY1 = y1;
    params.DefY2 = y2;
    params.DefZ1 = z1;
    params.DefZ2 = z2;
    params.NodalPoints = nodalPoints;
    return params;
}

// The control panel's box, -1 to 1 on every axis.
inline SurfaceParams DefaultBox(std::int32_t nodalPoints) {
    return Box(-1, 1, -1, 1, -1, 1, nodalPoints);
}

// The kind of arithmetic fault action raises, or nothing when it raises none.
template <typename TAction>
std::optional<TFaultKind> FaultOf(TAction action) {
    try {
        action();
    } catch (const TArithmeticFault& fault) {
        return fault.Kind();
    }
    return std::nullopt;
}

// The point (x, y, z) with the parameters K..T at 0.
TFormulaVariables At(double x, double y = 0.0, double z = 0.0);

// Compiles formula (which must compile) and evaluates it at vars; error is
// the compile error or the evaluation's.
double Evaluate(const std::string& formula, const TFormulaVariables& vars, TFormulaError& error);

// Values compare bit for bit: the pictures downstream depend on the last bit.
void ExpectValue(const std::string& formula, const TFormulaVariables& vars, double expected);
// The evaluation ends with exactly the text of expected.
void ExpectError(const std::string& formula, const TFormulaVariables& vars, TFormulaError expected);

} // namespace zeroset::test
