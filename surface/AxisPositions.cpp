/*
 * Builds an axis by repeated addition, checking each sum for a fault before it can become a node.
 */
#include "surface/AxisPositions.h"

#include "common/ArithmeticFault.h"

#include <cstddef>

namespace zeroset {

TAxisRun AxisPositions(double lower, double upper, double h, std::span<double> out) noexcept {
    TAxisRun run;
    double position = lower;
    std::size_t n = 0;
    // Testing last writes lower even when it exceeds upper; from 0 to 1 by 0.5 this gives 0, 0.5,
    // 1 and leaves after at 1.5.
    do {
        out[n] = position;
        ++n;
        const double next = position + h;
        run.after = next;
        if (ResultFault(next, position, h)) {
            run.overflow = true;
            break;
        }
        position = next;
    } while (!(position > upper) && n < out.size());
    run.count = static_cast<int>(n);
    return run;
}

} // namespace zeroset
