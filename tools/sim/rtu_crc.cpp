/*
 * Computes, checks and appends the CRC through one shared routine, RtuCrc, so a message closed by
 * SealRtu passes RtuCrcMatches.
 */
#include "sim/rtu_crc.h"

namespace taverlin::sim {

uint16_t RtuCrc(const uint8_t* bytes, size_t count) {
    constexpr uint16_t kReflectedPolynomial = 0xA001;
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kReflectedPolynomial : crc >> 1;
    }
    return crc;
}

bool RtuCrcMatches(const uint8_t* bytes, size_t count) {
    // Keeps count - 2 from wrapping round; a message of exactly two bytes matches only as FF FF,
    // the start value over no data.
    if (count < 2) return false;
    const uint16_t crc = RtuCrc(bytes, count - 2);
    return bytes[count - 2] == (crc & 0xFF) && bytes[count - 1] == (crc >> 8);
}

void SealRtu(std::vector<uint8_t>& message) {
    const uint16_t crc = RtuCrc(message.data(), message.size());
    message.push_back(static_cast<uint8_t>(crc & 0xFF));
    message.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace taverlin::sim
