#include "sim/line_model/character_clock.h"

namespace taverlin::sim {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000;

}  // namespace

uint32_t CharacterClock::BitsPerCharacter(const UartSettings& uart) {
    return 1u + (uart.databit & 0xFFu) + (uart.parity != 0 ? 1u : 0u) + (uart.stopbit == 2 ? 2u : 1u);
}

// `baud` characters take exactly `bits` seconds; splitting the count into
// whole such periods and a rest keeps every product far inside 64 bits.
int64_t CharacterClock::LeftAt(uint64_t character) const {
    const uint64_t count = character + 1;
    const uint64_t period_ns = uint64_t{bits_} * kNsPerSecond;
    const uint64_t rest = (count % baud_) * period_ns;
    return start_ns_ + static_cast<int64_t>((count / baud_) * period_ns + (rest + baud_ - 1) / baud_);
}

uint64_t CharacterClock::LeftBy(int64_t now_ns) const {
    if (now_ns <= start_ns_) return 0;
    const uint64_t elapsed = static_cast<uint64_t>(now_ns - start_ns_);
    const uint64_t period_ns = uint64_t{bits_} * kNsPerSecond;
    return (elapsed / period_ns) * baud_ + (elapsed % period_ns) * baud_ / period_ns;
}

}  // namespace taverlin::sim
