#include "surface/SurfaceError.h"

#include "surface/SampleGrid.h"

namespace zeroset {

namespace {

// Indexed by TSurfaceError.
constexpr std::string_view SurfaceErrorTexts[] = {
    "",
    "No of Nodal Points must be between 2 and 101.",
    "Definition Set is empty: no upper bound lies above its lower bound.",
    "The surface needs more than 50,000 triangles; use fewer nodal points.",
};

// The whole number a text ends with, before its final full stop.
constexpr int NumberAtEnd(std::string_view text) {
    std::size_t begin = text.size() - 1;
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') {
        --begin;
    }
    int value = 0;
    for (std::size_t n = begin; n + 1 < text.size(); ++n) {
        value = value * 10 + (text[n] - '0');
    }
    return value;
}

// The refusal names the grid's limit; it must be the limit CheckSamplingLimits
// enforces.
static_assert(
    NumberAtEnd(SurfaceErrorTexts[static_cast<int>(TSurfaceError::NodalPointsOutOfRange)]) ==
    MaxNodesPerAxis);

} // namespace

std::string_view SurfaceErrorText(TSurfaceError error) noexcept {
    return SurfaceErrorTexts[static_cast<int>(error)];
}

} // namespace zeroset
