// Small helpers shared by the surface tests.
#pragma once

#include "common/ArithmeticFault.h"
#include "common/Types.h"

#include <cstdint>
#include <optional>

namespace zeroset::testing {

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

} // namespace zeroset::testing
