// CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF, no final XOR),
// computed eight bytes a step with eight lookup tables.
//   "123456789" -> 0x4B37
//   01 03 00 00 00 01 -> 0x0A84, appended as 84 0A
#pragma once

#include <cstdint>
#include <vector>

namespace taverlin {

uint16_t ModbusCrc16(const uint8_t* bytes, uint16_t length);

// Appends the checksum low byte first, as Modbus RTU sends it.
void AppendCrc(std::vector<uint8_t>& buffer, uint16_t crc);

}  // namespace taverlin
