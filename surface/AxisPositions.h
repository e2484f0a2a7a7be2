// The node positions along one axis of a sampling, for the picture's grid and
// the mesh's alike.
#pragma once

#include <span>

namespace zeroset {

// What AxisPositions found along one axis.
struct TAxisRun {
    int count = 0;         // positions written
    double after = 0.0;    // the position the next addition gave: the first not taken
    bool overflow = false; // that addition left the double range
};

// Writes the positions of one axis to out: lower first, then each previous
// position plus h rounded to a double (never lower + n * h: which nodes exist
// depends on this accumulated rounding), while the position is not above
// upper ("not above" also keeps a NaN going) and out has room. An addition
// whose result is a fault by the arithmetic fault rule (from finite operands,
// a sum beyond the double range) ends the axis with overflow set; the
// positions before it are all there. out must hold at least one position.
TAxisRun AxisPositions(double lower, double upper, double h, std::span<double> out) noexcept;

} // namespace zeroset
