// Monotonic clocks: the high-resolution counter behind receive timestamps and
// write pacing, and the coarse millisecond tick used as their fallback.
#pragma once

#include <cstdint>

namespace taverlin::platform {

// Counts per second of ReadCounter; 0 when the system has no such counter.
int64_t CounterFrequency();

// Reads the high-resolution counter into `value`; false when it cannot be read.
bool ReadCounter(int64_t& value);

// Milliseconds since system start, wrapping at 2^32.
uint32_t TickCountMs();

// Suspends the calling thread for at least `ms` milliseconds.
void SleepMs(uint32_t ms);

}  // namespace taverlin::platform
