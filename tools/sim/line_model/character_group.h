// How many characters the line model hands over per wake-up: about 100 us
// of them, at least one. At high baud rates a wake-up per character costs
// more than it shows, and the library's gap (1 ms at least) still sees no
// pause in a stream.
//   115200 8N1 -> 1 (86.8 us each); 921600 8N1 -> 9
#pragma once

#include <cstdint>

#include "sim/line_model/character_clock.h"

namespace taverlin::sim {

inline uint64_t CharacterGroup(const CharacterClock& clock) {
    constexpr uint64_t kGroupNs = 100000;
    const uint64_t group = kGroupNs * clock.baud() / (uint64_t{clock.bits()} * 1000000000);
    return group > 0 ? group : 1;
}

}  // namespace taverlin::sim
