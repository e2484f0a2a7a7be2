// The triangles of one job, in the order they were made, and the two
// operations that make them.
#pragma once

#include "common/Types.h"
#include "common/ZeroedArray.h"

namespace zeroset {

// Room for Capacity triangles, reserved once when the list is made (its pages
// committed only as triangles reach them); adding writes one record in place
// and never allocates. Emptying only resets the
// count: records past it may hold an earlier job's triangles, which nothing
// reads.
class TTriangleList {
public:
    static constexpr int Capacity = 50'000;

    TTriangleList();

    int Count() const noexcept { return count_; }
    bool Full() const noexcept { return count_ == Capacity; }
    const TTriangle& operator[](int index) const noexcept {
        return triangles_[static_cast<std::size_t>(index)];
    }
    const TTriangle* begin() const noexcept { return triangles_.Data(); }
    const TTriangle* end() const noexcept { return triangles_.Data() + count_; }

    void Clear() noexcept { count_ = 0; }

    // Appends triangle and returns true; on a full list writes nothing and
    // returns false.
    bool Append(const TTriangle& triangle) noexcept;

private:
    TZeroedArray<TTriangle> triangles_;
    int count_ = 0;
};

// Reads only A and B, the first and second corner of a cell edge. Returns the
// point of the line A-B, in grid coordinates, at which the straight-line
// interpolation of the two values is zero: the fraction t of the way from A,
// with t = 0 when the values are within 1e-8 of each other. t is rounded to
// single precision before it is used; the point is computed in doubles. A
// difference of the values beyond the double range raises TArithmeticFault
// (overflow); a value that is not finite raises it as an invalid operation.
TVector3 EdgePoint(TGridVertex A, TGridVertex B);

// Appends the triangle EdgePoint(A1, B1), EdgePoint(A2, B2), EdgePoint(A3, B3),
// the points computed in that order, and returns true. On a full list computes
// and writes nothing and returns false.
bool AddTriangle(TTriangleList& list, TGridVertex A1, TGridVertex B1, TGridVertex A2,
                 TGridVertex B2, TGridVertex A3, TGridVertex B3);

} // namespace zeroset
