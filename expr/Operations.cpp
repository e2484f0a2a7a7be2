#include "expr/Operations.h"

#include <cmath>

namespace zeroset::math {

namespace {

// arctan(v / sqrt(1 - v*v)) at extended precision, rounded once; only for
// -1 < v < 1, where the root is never zero.
long double ArcsinInterior(double v) noexcept {
    const long double x = static_cast<long double>(v);
    return std::atan(x / std::sqrt(1.0L - x * x));
}

} // namespace

bool Tangent(double v, double& result) noexcept {
    const long double x = static_cast<long double>(v);
    const long double cosine = std::cos(x);
    // The domain test looks at the cosine actually used for the quotient.
    if (std::fabs(cosine) < static_cast<long double>(Epsilon)) {
        return false;
    }
    result = static_cast<double>(std::sin(x) / cosine);
    return true;
}

double Arcsin(double v) noexcept {
    return v == 1.0 ? HalfPi : v == -1.0 ? -HalfPi : static_cast<double>(ArcsinInterior(v));
}

double Arccos(double v) noexcept {
    return v == 1.0    ? 0.0
           : v == -1.0 ? Pi
                       : static_cast<double>(static_cast<long double>(HalfPi) - ArcsinInterior(v));
}

double NonWholePower(double x, double y) noexcept {
    const long double exponent =
        static_cast<long double>(y) * std::log(static_cast<long double>(x));
    return static_cast<double>(std::exp(exponent));
}

} // namespace zeroset::math
