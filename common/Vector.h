// The few operations on TVector3 that the mesh, its writers and the shaded
// renderer share, each written once. Every one is the plain arithmetic in
// the order given, so that results are the same bits wherever it is used.
#pragma once

#include "common/Types.h"

#include <cmath>

namespace zeroset {

// a - b, component by component.
constexpr TVector3 Minus(const TVector3& a, const TVector3& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// a x b.
constexpr TVector3 Cross(const TVector3& a, const TVector3& b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// a . b, summed x first.
constexpr double Dot(const TVector3& a, const TVector3& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// n / |n|, or the zero vector where that has no direction: a zero, NaN or
// infinite length.
inline TVector3 Unit(const TVector3& n) noexcept {
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length > 0.0) || !std::isfinite(length)) {
        return {};
    }
    return {n.x / length, n.y / length, n.z / length};
}

} // namespace zeroset
