/*
 * Shares one process-wide stop flag between whoever sets or clears it and the loops that poll it.
 */
#include "common/StopRequest.h"

#include <atomic>

namespace zeroset {

namespace {

std::atomic<bool> StopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from signal handlers");

} // namespace

void RequestStop() noexcept {
    // Relaxed order is enough because the flag publishes no other data.
    StopFlag.store(true, std::memory_order_relaxed);
}

void ClearStopRequest() noexcept {
    StopFlag.store(false, std::memory_order_relaxed);
}

bool StopRequested() noexcept {
    return StopFlag.load(std::memory_order_relaxed);
}

const char* TJobStopped::what() const noexcept {
    return "The job was stopped.";
}

void ThrowIfStopRequested() {
    if (StopRequested()) {
        // The flag stays set, so checks in other threads throw too.
        throw TJobStopped();
    }
}

} // namespace zeroset
