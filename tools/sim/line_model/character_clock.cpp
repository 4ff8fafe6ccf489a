/*
 * Converts between character numbers and times, both counted from the start that Begin set.
 */
#include "sim/line_model/character_clock.h"

#include "channel/character_time.h"

namespace taverlin::sim {

int64_t CharacterClock::LeftAt(uint64_t character) const {
    return start_ns_ + static_cast<int64_t>(CharactersNs(character + 1, baud_, bits_));
}

uint64_t CharacterClock::LeftBy(int64_t now_ns) const {
    // Without this, an earlier time would wrap to a huge unsigned span.
    if (now_ns <= start_ns_) return 0;
    return CharactersWithin(static_cast<uint64_t>(now_ns - start_ns_), baud_, bits_);
}

}  // namespace taverlin::sim
