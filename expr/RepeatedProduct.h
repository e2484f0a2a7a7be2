// Taking many steps of the repeated product `accumulator = accumulator * x`
// at once, with the very bits the step-by-step loop gives.
//
// A whole power is computed as one rounded product per unit of the exponent.
// For a base close to 1 the accumulator moves by the same number of units in
// the last place at each of many consecutive steps (1 - 2^-53 takes exactly
// one unit off at every step), and the magnitude never settles, so the plain
// loop would run for billions of dependent products. Here such a run of
// identical steps is counted in exact integer arithmetic and taken in one go.
#pragma once

#include <cstdint>

namespace zeroset {

// Advances accumulator by the products with x that it can take, exactly as
// that many passes of `accumulator = accumulator * x` (each product rounded to
// nearest, ties to even) would, and decreases remaining by their number.
//
// It takes only ordinary products: each one finite and changing the magnitude
// of the accumulator. The first product that is not ordinary (infinite, NaN,
// or leaving the magnitude as it was, the fixed point) is left untaken, and so
// is always the last of the remaining ones: whenever remaining was above zero
// it stays above zero, and the caller's next `accumulator * x` is the very
// product the plain loop computes next. So a loop that takes one product at a
// time can call this just before its own product and keep its handling of
// overflow, NaN, the fixed point and the sign of a negative base unchanged.
//
// It may take no product at all (next product not ordinary, remaining at most
// 1). One call does a bounded amount of work (at most 2^16 plain products or
// run counts, a millisecond or so), so a caller that wants to look at a stop
// request does so between calls. A call costs about ten nanoseconds even
// when it finds nothing to skip, so small exponents are better left to the
// plain loop.
//
// Runs of identical steps are taken at once for |x| in [0.5, 2) with a finite,
// nonzero accumulator, normal or subnormal; everything else goes one product
// at a time. Exact for the default floating-point environment (round to
// nearest, subnormals kept), which the whole evaluator assumes. Allocates
// nothing.
void AdvanceRepeatedProduct(double& accumulator, double x, std::uint32_t& remaining) noexcept;

} // namespace zeroset
