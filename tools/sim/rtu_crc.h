// The checksum of a Modbus RTU message: CRC-16/MODBUS (polynomial 0x8005
// reflected, initial 0xFFFF, no final XOR), computed bit by bit, and sent
// low byte first.
//   "123456789"        -> 0x4B37
//   01 03 00 00 00 01  -> 0x0A84, on the line 84 0A
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace taverlin::sim {

uint16_t RtuCrc(const uint8_t* bytes, size_t count);

// True when the last two of `count` bytes are the checksum of the others.
bool RtuCrcMatches(const uint8_t* bytes, size_t count);

// Appends the checksum of `message` to it.
void SealRtu(std::vector<uint8_t>& message);

}  // namespace taverlin::sim
