// poll() with a millisecond limit that survives interruptions: a signal
// that ends the wait early resumes it for the time that is left.
#pragma once

#include <poll.h>

#include <cstdint>

namespace taverlin::platform {

// kWaitForever waits without limit. Returns poll's result: the number of
// ready descriptors, 0 on time-out, -1 on an error other than EINTR.
int PollFor(pollfd* fds, nfds_t count, uint32_t timeout_ms);

// The same with a limit in nanoseconds, for sub-millisecond gaps.
int PollForNanos(pollfd* fds, nfds_t count, int64_t timeout_ns);

// CLOCK_MONOTONIC in nanoseconds.
int64_t MonotonicNanos();

}  // namespace taverlin::platform
