#include "frame/modbus_crc.h"

#include <array>
#include <cstddef>

namespace taverlin {
namespace {

// One entry of the CRC-16/MODBUS lookup table: the register after shifting
// the byte value through eight rounds of the reflected polynomial.
constexpr uint16_t TableEntry(uint16_t value) {
    for (int bit = 0; bit < 8; ++bit) {
        value = (value & 1u) != 0 ? static_cast<uint16_t>((value >> 1) ^ 0xA001u)
                                  : static_cast<uint16_t>(value >> 1);
    }
    return value;
}

// Eight tables for eight bytes a step: table k gives what a byte does to the
// register once k more bytes have followed it, so the bytes of a step are
// looked up independently instead of one after the other.
constexpr size_t kStep = 8;
using CrcTables = std::array<std::array<uint16_t, 256>, kStep>;

constexpr CrcTables BuildTables() {
    CrcTables tables{};
    for (uint16_t index = 0; index < 256; ++index) tables[0][index] = TableEntry(index);
    for (size_t k = 1; k < kStep; ++k) {
        for (uint16_t index = 0; index < 256; ++index) {
            const uint16_t previous = tables[k - 1][index];
            tables[k][index] = static_cast<uint16_t>((previous >> 8) ^ tables[0][previous & 0xFFu]);
        }
    }
    return tables;
}

constexpr CrcTables kTables = BuildTables();

// Spot checks against the published table: entries 0x01 (0xC0C1) and 0x80 (0xA001).
static_assert(kTables[0][0x01] == 0xC0C1 && kTables[0][0x80] == 0xA001, "CRC table entries");

}  // namespace

uint16_t ModbusCrc16(const uint8_t* bytes, uint16_t length) {
    uint16_t crc = 0xFFFF;
    size_t left = length;
    while (left >= kStep) {
        const uint16_t low = static_cast<uint16_t>(crc ^ (bytes[0] | (bytes[1] << 8)));
        crc = static_cast<uint16_t>(kTables[7][low & 0xFFu] ^ kTables[6][low >> 8] ^ kTables[5][bytes[2]] ^
                                    kTables[4][bytes[3]] ^ kTables[3][bytes[4]] ^ kTables[2][bytes[5]] ^
                                    kTables[1][bytes[6]] ^ kTables[0][bytes[7]]);
        bytes += kStep;
        left -= kStep;
    }
    for (; left > 0; --left) crc = static_cast<uint16_t>((crc >> 8) ^ kTables[0][(crc ^ *bytes++) & 0xFFu]);
    return crc;
}

void AppendCrc(std::vector<uint8_t>& buffer, uint16_t crc) {
    buffer.push_back(static_cast<uint8_t>(crc & 0xFFu));
    buffer.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace taverlin
