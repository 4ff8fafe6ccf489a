// Keeps the line silent for the UART frame gap between two writes, so the
// converter sees every encoded frame as a burst of its own. The gap counts
// from the end of the previous write call. Measured on the high-resolution
// counter: a millisecond tick that steps by 10 to 16 ms would let two writes
// follow each other closer than the gap and merge two frames into one.
#pragma once

#include <cstdint>

namespace taverlin {

class WritePacer {
public:
    explicit WritePacer(int64_t counter_frequency) : frequency_(counter_frequency) {}

    // The next write is the first since a start: it never pauses.
    void Restart() { last_write_end_ = kNoWrite; }

    // Whole milliseconds to pause before a write at counter value `now` so
    // that at least `gap_ms` have passed since the previous write ended
    // (rounded up, so the gap is never shortened). 0 when no pause is due.
    uint32_t PauseBeforeWrite(int64_t now, uint32_t gap_ms) const;

    void WriteEnded(int64_t now) { last_write_end_ = now; }

private:
    static constexpr int64_t kNoWrite = -1;
    int64_t frequency_;
    int64_t last_write_end_ = kNoWrite;
};

}  // namespace taverlin
