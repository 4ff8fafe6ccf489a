#include "transmit/modbus_crc.h"

#include <array>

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

// The table split into its low and high bytes, so one step of the loop is
// two byte lookups and no 16-bit shift.
struct CrcTables {
    std::array<uint8_t, 256> low{};
    std::array<uint8_t, 256> high{};
};

constexpr CrcTables BuildTables() {
    CrcTables tables;
    for (uint16_t index = 0; index < 256; ++index) {
        const uint16_t entry = TableEntry(index);
        tables.low[index] = static_cast<uint8_t>(entry & 0xFFu);
        tables.high[index] = static_cast<uint8_t>(entry >> 8);
    }
    return tables;
}

constexpr CrcTables kTables = BuildTables();

// Spot checks against the published table: entries 0x01 (0xC0C1) and 0x80 (0xA001).
static_assert(kTables.low[0x01] == 0xC1 && kTables.high[0x01] == 0xC0, "CRC table entry 0x01");
static_assert(kTables.low[0x80] == 0x01 && kTables.high[0x80] == 0xA0, "CRC table entry 0x80");

}  // namespace

uint16_t ModbusCrc16(const uint8_t* bytes, uint16_t length) {
    uint8_t low = 0xFF;
    uint8_t high = 0xFF;
    for (uint16_t i = 0; i < length; ++i) {
        const uint8_t index = static_cast<uint8_t>(bytes[i] ^ low);
        low = static_cast<uint8_t>(kTables.low[index] ^ high);
        high = kTables.high[index];
    }
    return static_cast<uint16_t>((high << 8) | low);
}

void AppendCrc(std::vector<uint8_t>& buffer, uint16_t crc) {
    buffer.push_back(static_cast<uint8_t>(crc & 0xFFu));
    buffer.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace taverlin
