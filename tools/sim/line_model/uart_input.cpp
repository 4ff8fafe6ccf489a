/*
 * Meters waiting bytes by the character clock, from Seen until Took reports the run exhausted.
 */
#include "sim/line_model/uart_input.h"

#include "sim/line_model/character_group.h"

namespace taverlin::sim {

void UartInput::Seen(int64_t now_ns) {
    // A repeated call must not restart a run under way.
    if (!idle_) return;
    idle_ = false;
    taken_ = 0;
    clock_.Begin(now_ns);
}

uint64_t UartInput::Room(int64_t now_ns) const {
    if (idle_) return 0;
    const uint64_t crossed = clock_.LeftBy(now_ns);
    return crossed > taken_ ? crossed - taken_ : 0;
}

void UartInput::Took(uint64_t count, bool exhausted) {
    taken_ += count;
    if (exhausted) idle_ = true;
}

int64_t UartInput::NextDue() const {
    if (idle_) return -1;
    // Characters count from 0: none taken, groups of 9 wait for character 8.
    return clock_.LeftAt(taken_ + CharacterGroup(clock_) - 1);
}

}  // namespace taverlin::sim
