// A watchdog for the fuzz targets: a whole power of a base close to 1 may
// take seconds per node where its products cannot be taken in runs, so once
// an input has run for a second the watchdog requests a stop, which every
// long loop of the core obeys within milliseconds. Every input stays fast,
// and the stop paths are fuzzed too.
#pragma once

#include "common/StopRequest.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zeroset::fuzz {

using TClock = std::chrono::steady_clock;

// When the running input started, in clock ticks; 0 between inputs.
inline std::atomic<TClock::rep> InputStart{0};
// Whether the watchdog asked the running input to stop.
inline std::atomic<bool> InputStopped{false};

// Times one input from its construction to its end, clearing any earlier
// stop request first; the watchdog thread is started with the first input.
class TInputWatch {
public:
    TInputWatch() {
        static const bool started = [] {
            std::thread([] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    const TClock::rep start = InputStart.load();
                    if (start != 0 && TClock::now().time_since_epoch().count() - start >
                                          TClock::duration(std::chrono::seconds(1)).count()) {
                        InputStopped.store(true);
                        RequestStop();
                    }
                }
            }).detach();
            return true;
        }();
        (void)started;
        ClearStopRequest();
        InputStopped.store(false);
        InputStart.store(TClock::now().time_since_epoch().count());
    }
    ~TInputWatch() { InputStart.store(0); }
    TInputWatch(const TInputWatch&) = delete;
    TInputWatch& operator=(const TInputWatch&) = delete;
};

} // namespace zeroset::fuzz
