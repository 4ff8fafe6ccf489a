/*
 * Checks the RTU checksum functions against fixed values. A table runs RtuCrc over byte strings,
 * and a separate test has SealRtu append the checksum to a message, then gives RtuCrcMatches that
 * message whole, with the checksum bytes swapped, and cut to one byte.
 */
#include "sim/rtu_crc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taverlin::sim {
namespace {

struct CrcRow {
    std::vector<uint8_t> bytes;
    uint16_t crc;
};

void PrintTo(const CrcRow& row, std::ostream* out) { *out << row.bytes.size() << " bytes"; }

class RtuCrcTable : public testing::TestWithParam<CrcRow> {};

TEST_P(RtuCrcTable, Value) { EXPECT_EQ(RtuCrc(GetParam().bytes.data(), GetParam().bytes.size()), GetParam().crc); }

INSTANTIATE_TEST_SUITE_P(Rows, RtuCrcTable,
                         testing::Values(CrcRow{{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
                                         CrcRow{{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x0A84},
                                         CrcRow{{0x05, 0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02},
                                                0x0087},
                                         CrcRow{{}, 0xFFFF}));

TEST(RtuCrc, SealedLowByteFirstAndMatched) {
    std::vector<uint8_t> message = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    SealRtu(message);
    // The value is 0x0A84, as in the table's second row, and goes out as 84 0A.
    EXPECT_EQ(message, (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A}));
    EXPECT_TRUE(RtuCrcMatches(message.data(), message.size()));
    std::swap(message[6], message[7]);
    EXPECT_FALSE(RtuCrcMatches(message.data(), message.size()));
    // One byte cannot hold a two-byte checksum.
    EXPECT_FALSE(RtuCrcMatches(message.data(), 1));
}

}  // namespace
}  // namespace taverlin::sim
