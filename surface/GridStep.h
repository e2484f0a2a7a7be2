// The grid step of a job and the limits of what the sample grid can hold.
#pragma once

#include "common/Types.h"
#include "surface/SurfaceError.h"

namespace zeroset {

// Reads NodalPoints and the box DefX1 .. DefZ2. Refuses, before anything is
// evaluated, what the grid cannot sample: NodalPointsOutOfRange for
// NodalPoints <= 0 or > 101, EmptyDefinitionSet when the largest range R (as
// GridStep takes it) is not positive. NodalPoints = 1 passes whatever the box,
// so that GridStep then raises its division fault. A range beyond the double
// range raises TArithmeticFault (overflow). Returns None otherwise; then
// FillSampleGrid with h = GridStep(params) takes at most NodalPoints samples
// along each axis.
TSurfaceError CheckSamplingLimits(const SurfaceParams& params);

// Reads NodalPoints and the box. Returns h = R / (NodalPoints - 1), R the
// largest of the three ranges (upper minus lower bound), the subtraction in
// integers and the division in doubles. NodalPoints = 1 raises TArithmeticFault:
// division by zero, or invalid operation when R is 0 as well; a range beyond
// the double range raises overflow.
double GridStep(const SurfaceParams& params);

} // namespace zeroset
