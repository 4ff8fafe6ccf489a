// Keeps the line silent for the UART frame gap between two writes, so the
// converter sees every encoded frame as a burst of its own. The gap counts
// from the moment the previous write's last byte has left the line: its
// start plus the characters' own time on the line, or its completion where
// the port reports that later (a pseudo-terminal or a deep FIFO returns at
// once, long before the bytes are out). Measured on the high-resolution
// counter: a millisecond tick that steps by 10 to 16 ms would let two writes
// follow each other closer than the gap and merge two frames into one.
#pragma once

#include <cstdint>

namespace taverlin {

class WritePacer {
public:
    static constexpr int64_t kMarginMs = 1;

    explicit WritePacer(int64_t counter_frequency) : frequency_(counter_frequency) {}

    // The next write is the first since a start: it never pauses.
    void Restart() { line_free_ = last_start_ = kNoWrite; }

    // Microseconds to pause before a write at counter value `now` so that
    // the line has been silent for at least `gap_ms` and kMarginMs (rounded
    // up, so the gap is never shortened; a pause of whole milliseconds would
    // cost up to a millisecond per frame). 0 when no pause is due.
    uint32_t PauseBeforeWrite(int64_t now, uint32_t gap_ms) const;

    // A write that began at `start` and returned at `end`, whose bytes take
    // `line_ns` on the line. The line is free at the later of the two ends,
    // never earlier than a previous write left it.
    void Wrote(int64_t start, int64_t end, uint64_t line_ns);
    // The port reported every byte written so far as sent at `now`.
    void Drained(int64_t now) { Later(now); }

private:
    static constexpr int64_t kNoWrite = -1;
    void Later(int64_t free_at);

    int64_t frequency_;
    int64_t line_free_ = kNoWrite;
    int64_t last_start_ = kNoWrite;
};

}  // namespace taverlin
