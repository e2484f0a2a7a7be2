// The pieces of the evaluator's arithmetic that every evaluation path must
// share to the last bit: the thresholds of the domain tests and the functions
// carried at extended precision. They are compiled once, in the evaluator, so
// that the node-by-node and the row-at-once paths run the very same code.
#pragma once

#include <numbers>

namespace zeroset::math {

// The threshold of the tests on divisors, logarithm arguments, power bases and
// the cosine in the tangent. "Below epsilon" is a strict comparison with the
// double nearest 1e-15, so that double itself passes.
inline constexpr double Epsilon = 1e-15;

inline constexpr double HalfPi = std::numbers::pi / 2.0;
inline constexpr double Pi = std::numbers::pi;

// The range a power's exponent must round into: a 32-bit signed integer.
inline constexpr double MinExponent = -2147483648.0;
inline constexpr double MaxExponent = 2147483647.0;
// The first factorial argument that a 32-bit signed integer cannot hold.
inline constexpr double FactorialArgumentLimit = 2147483648.0;

// Sine over cosine of v, both at extended precision, rounded once into
// result. False, with result untouched, when the magnitude of the cosine is
// below epsilon.
bool Tangent(double v, double& result) noexcept;

// The arc sine and arc cosine of v for -1 <= v <= 1 (the exact end points give
// the doubles nearest -pi/2, pi/2, pi and 0).
double Arcsin(double v) noexcept;
double Arccos(double v) noexcept;

// e^(y ln x) with the product and the logarithm at extended precision, rounded
// once; for x not below epsilon. Not checked: may be infinite.
double NonWholePower(double x, double y) noexcept;

} // namespace zeroset::math
