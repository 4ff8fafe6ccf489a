// Wall-clock time for log timestamps, and a monotonic clock for pacing, both
// in microseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace taverlin::tools {

inline uint64_t WallClockMicros() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

inline int64_t MonotonicMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace taverlin::tools
