// The monotonic clock stands in for both the performance counter (in
// nanoseconds) and the millisecond tick.
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace taverlin::platform {

namespace {
constexpr int64_t kNanosPerSecond = 1000000000;
}

int64_t CounterFrequency() { return kNanosPerSecond; }

bool ReadCounter(int64_t& value) {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return false;
    // The nanosecond part stays below one second, so 2 s and 5 ns give 2000000005.
    value = static_cast<int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
    return true;
}

uint32_t TickCountMs() {
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeping the low 32 bits makes the tick wrap after about 49.7 days.
    return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t ms) {
    // Split because nanosleep rejects a nanosecond part of a full second or more: 1500 ms becomes
    // 1 s and 500000000 ns.
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the unslept time in remaining, so the next round sleeps only
    // the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace taverlin::platform
