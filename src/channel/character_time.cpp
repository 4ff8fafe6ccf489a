#include "channel/character_time.h"

namespace taverlin {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000;

}  // namespace

uint32_t CharacterBits(uint32_t data_bits, bool parity, uint32_t stop_bits) {
    return 1u + data_bits + (parity ? 1u : 0u) + stop_bits;
}

uint32_t LineCharacterBits(const UartSettings& uart) {
    return CharacterBits(uart.databit & 0xFFu, (uart.parity & 0xFFu) != 0, uart.stopbit == 2 ? 2u : 1u);
}

// `baud` characters take exactly `bits` seconds; splitting the count into
// whole such periods and a rest keeps every product far inside 64 bits.
uint64_t CharactersNs(uint64_t count, uint32_t baud, uint32_t bits) {
    const uint64_t period_ns = uint64_t{bits} * kNsPerSecond;
    const uint64_t rest = (count % baud) * period_ns;
    return (count / baud) * period_ns + (rest + baud - 1) / baud;
}

uint64_t CharactersWithin(uint64_t elapsed_ns, uint32_t baud, uint32_t bits) {
    const uint64_t period_ns = uint64_t{bits} * kNsPerSecond;
    return (elapsed_ns / period_ns) * baud + (elapsed_ns % period_ns) * baud / period_ns;
}

}  // namespace taverlin
