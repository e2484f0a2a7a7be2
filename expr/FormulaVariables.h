// The eight values a formula can read. The sampling writes X, Y and Z before
// every evaluation; K, N, R, S and T are never written and stay 0.
#pragma once

namespace zeroset {

struct TFormulaVariables {
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    double K = 0.0;
    double N = 0.0;
    double R = 0.0;
    double S = 0.0;
    double T = 0.0;
};

} // namespace zeroset
