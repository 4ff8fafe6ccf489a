// The pause between two paced writes: a wait to the microsecond that holds
// its length at the system's default timer resolution and that ends
// early when an interrupt event is set, so a lifecycle call never waits out
// a transmitter's pause.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/event.h"

namespace taverlin::platform {

// How a pause is timed, for tests and benchmarks to report.
enum class PausePath {
    kHighResolutionTimer,  // a waitable timer that ignores the scheduler tick
    kCoarseWaitThenYield,  // wait to one tick before the end, then yield until it
    kPoll,                 // a poll with a fine timeout (POSIX)
};

class PauseTimer {
public:
    PauseTimer();
    ~PauseTimer();
    PauseTimer(const PauseTimer&) = delete;
    PauseTimer& operator=(const PauseTimer&) = delete;

    // False when the system could not create what the pause needs.
    bool Valid() const;
    PausePath path() const;

    // Waits `us` microseconds; true when the whole pause passed, false when
    // `interrupt` was set first (or the wait failed).
    bool Pause(uint32_t us, const Event& interrupt);

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

}  // namespace taverlin::platform
