/*
 * Checks how a CAN id becomes identifier bytes and how those are cut or padded to a configured
 * length. IdentifierBytes gives two bytes for a standard id and four for an extended one, high
 * byte first; FitToLength then works on that result. The two helpers convert between IdBytes and
 * plain vectors for comparing.
 */
#include "transmit/identifier_bytes.h"

#include <gtest/gtest.h>

#include "support/received_frames.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::Hex;

Bytes BytesOf(const IdBytes& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// There is no bounds check: a row must not hold more bytes than the array in IdBytes.
IdBytes IdBytesOf(const Bytes& bytes) {
    IdBytes result;
    for (uint8_t byte : bytes) result.bytes[result.size++] = byte;
    return result;
}

struct IdRow {
    uint32_t id;
    Bytes bytes;
};

// Bit 31 selects the form. Without it only the low 11 bits count, so 0x12345 becomes 0x345.
TEST(IdentifierBytesTest, StandardAndExtended) {
    const IdRow rows[] = {
        {0x00000123, Hex("01 23")},
        {0x000007FF, Hex("07 FF")},
        {0x00000000, Hex("00 00")},
        {0x00012345, Hex("03 45")},        // bits 11-28 are not part of a standard identifier
        {0x60000123, Hex("01 23")},        // nor bits 29 and 30
        {0x801ABCDE, Hex("00 1A BC DE")},
        {0x9FFFFFFF, Hex("1F FF FF FF")},
        {0xFFFFFFFF, Hex("1F FF FF FF")},  // bits 29 and 30 never reach the bytes
        {0x80000000, Hex("00 00 00 00")},
    };
    for (const IdRow& row : rows) {
        EXPECT_EQ(BytesOf(IdentifierBytes(row.id)), row.bytes) << std::hex << row.id;
    }
}

struct FitRow {
    Bytes bytes;
    size_t length;
    Bytes fitted;
};

// Cuts and pads at the front, so the low byte stays last; lengths above 4 count as 4.
TEST(IdentifierBytesTest, FitToLength) {
    const FitRow rows[] = {
        {Hex("01 23"), 0, {}},
        {Hex("01 23"), 1, Hex("23")},
        {Hex("01 23"), 2, Hex("01 23")},
        {Hex("01 23"), 3, Hex("00 01 23")},
        {Hex("01 23"), 4, Hex("00 00 01 23")},
        {Hex("01 23"), 9, Hex("00 00 01 23")},
        {Hex("00 1A BC DE"), 2, Hex("BC DE")},
        {Hex("00 1A BC DE"), 3, Hex("1A BC DE")},
        {Hex("00 1A BC DE"), 4, Hex("00 1A BC DE")},
        {Hex("00 1A BC DE"), 65535, Hex("00 1A BC DE")},
        {{}, 3, Hex("00 00 00")},
        {{}, 0, {}},
    };
    for (const FitRow& row : rows) {
        EXPECT_EQ(BytesOf(FitToLength(IdBytesOf(row.bytes), row.length)), row.fitted)
            << row.bytes.size() << " bytes to " << row.length;
    }
}

}  // namespace
}  // namespace taverlin
