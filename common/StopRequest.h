// A request to stop the running job early, made from another thread or from a
// signal handler: the GUI's Escape and Exit, the command line's Ctrl-C.
//
// Long loops of the core (a whole power with a huge exponent, sampling,
// extraction) look at StopRequested now and then and, when it is set, leave by
// throwing TJobStopped, which the job catches: a stopped job writes nothing.
// The flag is one lock-free atomic, so setting it is safe in a signal handler.
#pragma once

#include <exception>

namespace zeroset {

// Asks the running job (if any) to stop; stays set until ClearStopRequest.
void RequestStop() noexcept;
// Called before a job starts.
void ClearStopRequest() noexcept;
bool StopRequested() noexcept;

// Thrown by a core loop that saw the stop request.
class TJobStopped : public std::exception {
public:
    const char* what() const noexcept override;
};

// Throws TJobStopped when a stop was requested.
void ThrowIfStopRequested();

} // namespace zeroset
