/*
 * Turns a time limit into a fixed monotonic deadline, so that repeated ppoll calls after signals
 * share one limit.
 */
#include "platform/posix/wait_deadline.h"

#include <cerrno>
#include <ctime>

#include "platform/event.h"

namespace taverlin::platform {

int64_t MonotonicNanos() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int PollForNanos(pollfd* fds, nfds_t count, int64_t timeout_ns) {
    const int64_t deadline = MonotonicNanos() + (timeout_ns > 0 ? timeout_ns : 0);
    for (;;) {
        int64_t left = deadline - MonotonicNanos();
        // A signal can end the wait just as the deadline passes; ppoll rejects a negative time
        // with EINVAL, while zero still checks the descriptors once.
        if (left < 0) left = 0;
        const timespec limit{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        const int ready = ppoll(fds, count, &limit, nullptr);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

int PollFor(pollfd* fds, nfds_t count, uint32_t timeout_ms) {
    // Widened before multiplying: 5000 ms is 5,000,000,000 ns, too large for 32 bits.
    if (timeout_ms != kWaitForever) return PollForNanos(fds, count, static_cast<int64_t>(timeout_ms) * 1000000);
    for (;;) {
        const int ready = ppoll(fds, count, nullptr, nullptr);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

}  // namespace taverlin::platform
