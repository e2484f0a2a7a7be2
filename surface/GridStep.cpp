#include "surface/GridStep.h"

#include "common/ArithmeticFault.h"
#include "surface/SampleGrid.h"

#include <cmath>
#include <cstdint>

namespace zeroset {

namespace {

// upper - lower; a result that is not finite is the fault Checked finds in it:
// from finite bounds, an overflow.
double Range(double lower, double upper) {
    return Checked(upper - lower, upper, lower);
}

// The longest side of the box. Both tests are strict: an equal range leaves
// the earlier one, which only matters for which subtraction is kept.
double LargestRange(const SurfaceParams& params) {
    double largest = Range(params.DefX1, params.DefX2);
    const double rangeY = Range(params.DefY1, params.DefY2);
    if (rangeY > largest) {
        largest = rangeY;
    }
    const double rangeZ = Range(params.DefZ1, params.DefZ2);
    if (rangeZ > largest) {
        largest = rangeZ;
    }
    return largest;
}

} // namespace

TSurfaceError CheckSamplingLimits(const SurfaceParams& params) {
    if (params.NodalPoints <= 0 || params.NodalPoints > MaxNodesPerAxis) {
        return TSurfaceError::NodalPointsOutOfRange;
    }
    const double largest = LargestRange(params);
    if (params.NodalPoints == 1) {
        // Left to GridStep, whose division by zero is the answer here.
        return TSurfaceError::None;
    }
    // Written as "not above 0" so that a NaN range is refused as well.
    if (!(largest > 0.0)) {
        return TSurfaceError::EmptyDefinitionSet;
    }
    return TSurfaceError::None;
}

double GridStep(const SurfaceParams& params) {
    const double largest = LargestRange(params);
    // In 64 bits so that no NodalPoints can overflow the subtraction.
    const std::int64_t intervals = std::int64_t{params.NodalPoints} - 1;
    if (intervals == 0) {
        RaiseDivisionFault(largest);
    }
    return largest / static_cast<double>(intervals);
}

} // namespace zeroset
