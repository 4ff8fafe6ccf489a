// The converter's UART transmitter. Bursts for the line wait in a small
// buffer and leave back to back at the character time; while the line is
// busy, a burst that does not fit beside those waiting is dropped and
// counted, as a real converter drops frames when its buffer is full. An
// empty buffer takes a burst of any size.
//   115200 8N1, buffer 26 bytes, 13-byte records offered at 0, 0, 0:
//   kept, kept, dropped; the first has left at 1128473 ns, the second at
//   2256945 ns, each byte at its own character time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/line_model/character_clock.h"

namespace taverlin::sim {

struct LineCounts {
    uint64_t offered = 0;  // bursts given to the transmitter
    uint64_t dropped = 0;  // ... refused for a full buffer
    uint64_t sent = 0;     // ... whose last byte has left the line
    uint64_t waiting = 0;  // ... kept and not yet sent whole
    // The most that a byte reached the line after its time: the
    // simulator's own delay on a busy machine, a pause no real UART makes.
    int64_t latest_ns = 0;
};

class UartOutput {
public:
    UartOutput(const CharacterClock& clock, size_t buffer_bytes) : clock_(clock), capacity_(buffer_bytes) {}

    // False when the burst was dropped.
    bool Offer(const std::vector<uint8_t>& burst, int64_t now_ns);
    // Appends the bytes that have left the line by `now_ns`, in order.
    void TakeLeft(int64_t now_ns, std::vector<uint8_t>& out);
    // When the next waiting byte has left; -1 when nothing waits.
    int64_t NextLeaves() const;

    LineCounts counts() const;

private:
    CharacterClock clock_;
    size_t capacity_;
    std::deque<uint8_t> bytes_;  // kept, not yet taken
    std::deque<uint64_t> ends_;  // where each kept burst ends, as a character count of the run
    uint64_t queued_ = 0;        // characters of the current run kept so far
    uint64_t taken_ = 0;         // ... of which have been taken
    LineCounts counts_;
};

}  // namespace taverlin::sim
