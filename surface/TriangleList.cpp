#include "surface/TriangleList.h"

#include "common/ArithmeticFault.h"

#include <cmath>

namespace zeroset {

TTriangleList::TTriangleList() : triangles_(Capacity) {}

bool TTriangleList::Append(const TTriangle& triangle) noexcept {
    if (count_ >= Capacity) {
        return false;
    }
    triangles_[static_cast<std::size_t>(count_)] = triangle;
    ++count_;
    return true;
}

TVector3 EdgePoint(TGridVertex A, TGridVertex B) {
    // Sampled values are finite, so a difference that is not is two huge
    // values of opposite sign; anything else is not a value F can have.
    const double difference = CheckedFromFinite(A.value - B.value, A.value, B.value);
    // The fraction is kept in single precision on purpose: the vertices, and so
    // the pictures, depend on that rounding. For values of opposite sign it
    // lies in [0, 1]; for any finite values its size stays below about 2^54
    // (the divisor is above 1e-8 and at least an ulp of the larger value), far
    // inside the float range.
    float t = 0.0f;
    if (!(std::fabs(difference) <= EdgeValueTolerance)) {
        t = static_cast<float>((0.0 - A.value) / (B.value - A.value));
    }
    const double td = static_cast<double>(t);
    return TVector3{A.x + (B.x - A.x) * td, A.y + (B.y - A.y) * td, A.z + (B.z - A.z) * td};
}

bool AddTriangle(TTriangleList& list, TGridVertex A1, TGridVertex B1, TGridVertex A2,
                 TGridVertex B2, TGridVertex A3, TGridVertex B3) {
    if (list.Full()) {
        return false;
    }
    TTriangle triangle;
    triangle.P1 = EdgePoint(A1, B1);
    triangle.P2 = EdgePoint(A2, B2);
    triangle.P3 = EdgePoint(A3, B3);
    return list.Append(triangle);
}

} // namespace zeroset
