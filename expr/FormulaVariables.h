// The eight values a formula can read. The sampling writes X, Y and Z before
// every evaluation; K, N, R, S and T are the job's parameters, fixed for the
// whole job (0 unless the user set them).
#pragma once

#include "common/Types.h"

#include <string_view>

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

// Copies the job's parameters into K..T; X, Y and Z are left alone.
inline void SetParameterVariables(TFormulaVariables& vars, const SurfaceParams& params) {
    vars.K = params.K;
    vars.N = params.N;
    vars.R = params.R;
    vars.S = params.S;
    vars.T = params.T;
}

// The letters that name the variables, in a formula and as item codes.
inline constexpr std::string_view VariableLetters = "XYZKNRST";

constexpr bool IsVariableLetter(char c) {
    return c != '\0' && VariableLetters.find(c) != std::string_view::npos;
}

} // namespace zeroset
