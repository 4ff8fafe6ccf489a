// Microsecond timestamps of received frames, counted from the moment the
// channel objects were created; the base is never reset.
//   counter 1500, base 500, frequency 1000 -> 1000000 us
//   counter 1, base 0, frequency 3         -> 333333 us (truncated)
//   counter unreadable                     -> millisecond tick x 1000
#pragma once

#include <cstdint>

namespace taverlin {

// (now - base) counts in microseconds at `frequency` counts per second
// (not 0), truncated. The difference is taken as a signed 64-bit value; a
// counter behind its base gives 0.
uint64_t TimestampFromCounter(int64_t now, int64_t base, int64_t frequency);

class ReceiveClock {
public:
    // Reads the counter frequency and takes the present counter as the base.
    ReceiveClock();
    ReceiveClock(int64_t frequency, int64_t base);

    // The timestamp of a frame decoded now. Without a usable counter (it
    // cannot be read, or its frequency is 0) the system tick stands in, at
    // millisecond resolution.
    uint64_t Now() const;

private:
    int64_t frequency_;
    int64_t base_;
};

}  // namespace taverlin
