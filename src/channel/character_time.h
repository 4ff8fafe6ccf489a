// The UART's character: how many bits it has and how long characters take
// on the line. Pure integer arithmetic, shared by the frame gap and by
// anything that models the line's timing.
//   8 data bits, no parity, one stop bit         -> 10 bits
//   7 data bits, parity, UART/stopbit 2           -> 11 bits on the line
//   UART/stopbit 3 (or 0)                         -> one stop bit on the line
//   13 characters of 10 bits at 115200 baud       -> 1128473 ns (rounded up)
//   how many of them fit in 1128472 ns            -> 12
#pragma once

#include <cstdint>

#include "config/converter_config.h"

namespace taverlin {

// Start bit, `data_bits`, a parity bit when `parity` is set, `stop_bits`.
uint32_t CharacterBits(uint32_t data_bits, bool parity, uint32_t stop_bits);

// The bits of one character as the port is opened: the low bytes of
// UART/databit and UART/parity go to the port, and UART/stopbit 2 gives two
// stop bits, every other value one.
uint32_t LineCharacterBits(const UartSettings& uart);

// Nanoseconds that `count` back-to-back characters of `bits` bits take at
// `baud`, rounded up; exact for any count (no rounding adds up over a long
// run). `baud` must not be 0, and bits x baud below 1.8e10 keeps every
// product inside 64 bits (12 bits up to 1.5 Gbaud).
uint64_t CharactersNs(uint64_t count, uint32_t baud, uint32_t bits);

// How many whole characters of `bits` bits have crossed the line at `baud`
// in `elapsed_ns`; the inverse of CharactersNs, with its limits.
uint64_t CharactersWithin(uint64_t elapsed_ns, uint32_t baud, uint32_t bits);

}  // namespace taverlin
