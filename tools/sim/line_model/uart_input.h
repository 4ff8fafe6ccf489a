// The converter's UART receiver. What the library writes waits in the
// serial driver (here, the pseudo-terminal) and reaches the converter one
// character time after another, back to back while more is waiting, so a
// driver that discards its queue also discards what has not yet crossed
// the line.
//   115200 8N1, 13 bytes waiting, seen at 0: none may be taken before
//   86806 ns, 6 by 520834 ns, all 13 by 1128473 ns
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/line_model/character_clock.h"

namespace taverlin::sim {

class UartInput {
public:
    explicit UartInput(const CharacterClock& clock) : clock_(clock) {}

    // While idle the converter waits for the line to show bytes; then the
    // first of them arrives a character time after `now_ns`.
    bool Idle() const { return idle_; }
    void Seen(int64_t now_ns);
    // How many waiting bytes have crossed the line by `now_ns`.
    uint64_t Room(int64_t now_ns) const;
    // `count` bytes were taken; `exhausted` when fewer were waiting than
    // the room allowed, which ends the run.
    void Took(uint64_t count, bool exhausted);
    // When the next group of bytes will have crossed; -1 while idle.
    int64_t NextDue() const;

private:
    CharacterClock clock_;
    bool idle_ = true;
    uint64_t taken_ = 0;
};

}  // namespace taverlin::sim
