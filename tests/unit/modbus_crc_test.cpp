/*
 * Checks the table-driven Modbus CRC against known values and against a slow bitwise calculation,
 * then the order in which AppendCrc writes it.
 */
#include "frame/modbus_crc.h"

#include <gtest/gtest.h>

#include <string>

#include "support/received_frames.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::Hex;

// The CRC shifted bit by bit, independent of the tables under test.
uint16_t BitwiseCrc(const Bytes& bytes) {
    // Starts at 0xFFFF and shifts right, low bit first, with 0xA001 as the reflected polynomial. A
    // message of no bytes therefore gives 0xFFFF.
    uint16_t crc = 0xFFFF;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// The length is 16 bits wide: more than 65535 bytes would wrap and check only part of the message.
uint16_t Crc(const Bytes& bytes) { return ModbusCrc16(bytes.data(), static_cast<uint16_t>(bytes.size())); }

struct CrcRow {
    const char* name;
    Bytes bytes;
    uint16_t crc;
};

TEST(ModbusCrcTest, PublishedValues) {
    const std::string digits = "123456789";
    const CrcRow rows[] = {
        {"check value", Bytes(digits.begin(), digits.end()), 0x4B37},
        {"read holding register request", Hex("01 03 00 00 00 01"), 0x0A84},
        {"segmented write request", Hex("05 10 00 01 00 02 04 00 0A 01 02"), 0x0087},
        {"no bytes", {}, 0xFFFF},
    };
    for (const CrcRow& row : rows) {
        EXPECT_EQ(Crc(row.bytes), row.crc) << row.name;
    }
}

// After a fixed prefix, the 256 values of the second byte reach every table index; three prefixes
// repeat this from different CRC states.
TEST(ModbusCrcTest, EveryTableEntryMatchesTheBitwiseCrc) {
    // Wider than a byte, because a uint8_t would wrap to 0 and never end the loop.
    for (unsigned value = 0; value < 256; ++value) {
        for (uint8_t prefix : {0x00, 0x5A, 0xFF}) {
            const Bytes bytes = {prefix, static_cast<uint8_t>(value)};
            EXPECT_EQ(Crc(bytes), BitwiseCrc(bytes)) << "bytes " << unsigned{prefix} << " " << value;
        }
    }
}

// 65535 bytes is the longest message the length parameter can express.
TEST(ModbusCrcTest, LongMessageMatchesTheBitwiseCrc) {
    const Bytes bytes = test::Sequence(0x37, 65535);
    EXPECT_EQ(Crc(bytes), BitwiseCrc(bytes));
}

TEST(ModbusCrcTest, ReadsOnlyTheGivenLength) {
    const Bytes bytes = Hex("01 03 00 00 00 01 FF FF");
    EXPECT_EQ(ModbusCrc16(bytes.data(), 6), 0x0A84);
}

struct AppendRow {
    Bytes before;
    uint16_t crc;
    Bytes after;
};

// 0x0A84 goes out as 84 0A, behind whatever the buffer already holds.
TEST(ModbusCrcTest, AppendsLowByteFirst) {
    const AppendRow rows[] = {
        {{}, 0x0A84, Hex("84 0A")},
        {Hex("01 03"), 0x4B37, Hex("01 03 37 4B")},
        {{}, 0x0087, Hex("87 00")},
        {Hex("AA"), 0xFF00, Hex("AA 00 FF")},
    };
    for (const AppendRow& row : rows) {
        Bytes buffer = row.before;
        AppendCrc(buffer, row.crc);
        EXPECT_EQ(buffer, row.after) << std::hex << row.crc;
    }
}

}  // namespace
}  // namespace taverlin
