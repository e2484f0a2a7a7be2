// Why the surface unit refuses a job: one kind per message the user can see.
#pragma once

#include <cstdint>
#include <string_view>

namespace zeroset {

enum class TSurfaceError : std::uint8_t {
    None,                  // ""
    NodalPointsOutOfRange, // "No of Nodal Points must be between 2 and 101."
    EmptyDefinitionSet,    // "Definition Set is empty: no upper bound lies above its lower bound."
    TooManyTriangles, // "The surface needs more than 50,000 triangles; use fewer nodal points."
};

// The exact text shown to the user for a refusal; empty for None.
std::string_view SurfaceErrorText(TSurfaceError error) noexcept;

} // namespace zeroset
