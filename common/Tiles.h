// Work split into tiles and shared out among threads: the renderers that
// fill a picture tile by tile, the mesher that sorts the blocks of its bands.
#pragma once

#include "common/StopRequest.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace zeroset {

// The threads asked for, or one for every core when asked is 0 or less.
inline int TileThreads(int asked) {
    return asked > 0 ? asked : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Runs work(worker, n) for every tile n below tiles on up to threads threads
// (workers[k] the scratch of thread k, so workers holds at least that many),
// each thread taking the next tile in turn, the calling thread working too; a
// thread that cannot be started leaves its tiles to the others. A stop request
// between tiles ends it with TJobStopped once every thread has ended; what
// work throws is thrown then.
template <class TWorker, class TWork>
void RunTiles(std::vector<TWorker>& workers, int threads, int tiles, const TWork& work) {
    threads = std::max(1, std::min(threads, tiles));
    std::atomic<int> next{0};
    std::atomic<bool> quit{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto run = [&](TWorker& worker) {
        try {
            for (int n = next++; n < tiles && !quit.load(std::memory_order_relaxed); n = next++) {
                if (StopRequested()) {
                    quit = true;
                    return;
                }
                work(worker, n);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) {
                failure = std::current_exception();
            }
            quit = true;
        }
    };
    std::vector<std::thread> started;
    for (int n = 1; n < threads; ++n) {
        try {
            started.emplace_back(run, std::ref(workers[static_cast<std::size_t>(n)]));
        } catch (const std::system_error&) {
            break;
        }
    }
    run(workers[0]);
    for (std::thread& thread : started) {
        thread.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    ThrowIfStopRequested();
}

} // namespace zeroset
