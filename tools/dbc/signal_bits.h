// Where a signal's bits stand in a frame's bytes, and reading and writing
// them there. Intel (little-endian): the start bit is the least significant
// bit, counted from bit 0 of byte 0 upwards. Motorola (big-endian): the start
// bit is the most significant bit in the sawtooth numbering (byte 0 holds
// bits 7..0, byte 1 bits 15..8), and the signal runs on towards bit 0 of its
// byte, then from bit 7 of the next byte.
//   Intel 4|8 in 12 34           -> 0x41
//   Motorola 7|16 in 12 34       -> 0x1234
//   Motorola 3|8 in 12 34        -> 0x23
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbc/database.h"

namespace taverlin::dbc {

// The last byte a signal of `length` bits from `start_bit` touches.
uint32_t LastByte(ByteOrder order, uint32_t start_bit, uint32_t length);

// The caller has checked that the bytes reach the signal's last byte.
uint64_t ReadBits(const uint8_t* data, ByteOrder order, uint32_t start_bit, uint32_t length);
// The low `length` bits of `value`; other bits of `data` are kept.
void WriteBits(uint8_t* data, ByteOrder order, uint32_t start_bit, uint32_t length, uint64_t value);

}  // namespace taverlin::dbc
