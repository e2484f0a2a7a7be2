#include "surface/SurfaceError.h"

namespace zeroset {

namespace {

// Indexed by TSurfaceError.
constexpr std::string_view SurfaceErrorTexts[] = {
    "",
    "No of Nodal Points must be between 2 and 101.",
    "Definition Set is empty: no upper bound lies above its lower bound.",
    "The surface needs more than 50,000 triangles; use fewer nodal points.",
};

} // namespace

std::string_view SurfaceErrorText(TSurfaceError error) noexcept {
    return SurfaceErrorTexts[static_cast<int>(error)];
}

} // namespace zeroset
