// CRC-16/MODBUS the slow way, bit by bit, as an oracle for the library's
// table-driven checksum: reflected polynomial 0xA001, initial 0xFFFF.
//   "123456789" -> 0x4B37
#pragma once

#include <cstddef>
#include <cstdint>

namespace taverlin::fuzz {

inline uint16_t BitwiseModbusCrc(const uint8_t* bytes, size_t count) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ bytes[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// True when the last two of `count` bytes (at least 2) are the checksum of
// the bytes before them, low byte first.
inline bool EndsWithValidCrc(const uint8_t* bytes, size_t count) {
    if (count < 2) return false;
    const uint16_t crc = BitwiseModbusCrc(bytes, count - 2);
    return bytes[count - 2] == (crc & 0xFF) && bytes[count - 1] == (crc >> 8);
}

}  // namespace taverlin::fuzz
