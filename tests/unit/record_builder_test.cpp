/*
 * Checks, as tables of inputs and expected values, the pure steps between a converter's bytes and
 * a receive record: the information byte a configuration implies, the identifier read from bytes,
 * the frame header built from both, and the rounding of a CAN FD length. The steps are called one
 * by one, with no stream or device, so a failure points at one of them. Each loop prints its row's
 * name or input on a mismatch.
 */
#include "receive/record_builder.h"

#include <gtest/gtest.h>

#include "support/received_frames.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::FdFrame;
using test::Frame;
using test::Hex;

struct InfoByteRow {
    const char* name;
    uint16_t type;
    uint16_t brs_flag;
    uint16_t format;
    uint8_t expected;
};

// The low four bits are 8 in every row; format bit 0 gives 0x80, type bit 0 gives 0x20 and
// brs_flag bit 0 gives 0x10. Type 0 suppresses the 0x10, but type 2 does not, so that test is on
// the whole value rather than on bit 0. Extended FD with switching: 0x80 + 0x20 + 0x10 + 8 = 0xB8.
TEST(RecordBuilderTest, ConfiguredInfoByte) {
    const InfoByteRow rows[] = {
        {"classic standard", 0, 0, 0, 0x08},
        {"classic extended", 0, 1, 1, 0x88},
        {"classic ignores brs_flag", 0, 1, 0, 0x08},
        {"fd with bit-rate switch", 1, 1, 0, 0x38},
        {"fd without bit-rate switch", 1, 0, 0, 0x28},
        {"fd extended with bit-rate switch", 1, 1, 1, 0xB8},
        {"even type: no fd bit, brs still taken", 2, 1, 0, 0x18},
        {"odd type 3, extended, no brs", 3, 0, 1, 0xA8},
        {"only bit 0 of brs_flag counts", 1, 2, 0, 0x28},
        {"only bit 0 of format counts", 0, 1, 2, 0x08},
        {"format 3 is extended", 0, 0, 3, 0x88},
    };
    for (const InfoByteRow& row : rows) {
        ConverterConfig config;
        config.can.type = row.type;
        config.can.brs_flag = row.brs_flag;
        config.can.format = row.format;
        EXPECT_EQ(ConfiguredInfoByte(config), row.expected) << row.name;
    }
}

TEST(RecordBuilderTest, ConfiguredInfoByteOfDefaults) {
    EXPECT_EQ(ConfiguredInfoByte(ConverterConfig{}), 0x08);
}

struct IdentifierRow {
    const char* name;
    Bytes bytes;
    // Passed on its own rather than taken from bytes.size(), so a row can hold bytes that must not
    // be read.
    size_t count;
    uint32_t expected;
};

TEST(RecordBuilderTest, IdentifierFromBytes) {
    const IdentifierRow rows[] = {
        {"no bytes", Hex("12 34"), 0, 0},
        {"one byte", Hex("7F"), 1, 0x7F},
        {"two bytes big-endian", Hex("01 23"), 2, 0x123},
        {"three bytes", Hex("01 02 03"), 3, 0x010203},
        {"four bytes", Hex("00 1A BC DE"), 4, 0x001ABCDE},
        {"not masked to 29 bits", Hex("E0 00 01 23"), 4, 0xE0000123},
        {"standard not masked to 11 bits", Hex("FF FF"), 2, 0xFFFF},
        {"more than four read as four", Hex("12 34 56 78 9A"), 5, 0x12345678},
    };
    for (const IdentifierRow& row : rows) {
        EXPECT_EQ(IdentifierFromBytes(row.bytes.data(), row.count), row.expected) << row.name;
    }
}

struct FrameRow {
    const char* name;
    uint8_t info;
    uint32_t identifier;
    CanFrame expected;
};

// Info bits 0x80 and 0x40 become identifier bits 31 and 30, joined to an identifier that is not
// cut: 0xC8 with 0x1ABCDE gives 0xC01ABCDE, length 8.
TEST(RecordBuilderTest, FrameFromInfo) {
    const FrameRow rows[] = {
        {"standard, code 3", 0x03, 0x123, Frame(0x123, Hex("00 00 00"))},
        {"extended", 0x80, 0x123, Frame(0x80000123, {})},
        {"extended remote, code 8", 0xC8, 0x1ABCDE, Frame(0xC01ABCDE, Hex("00 00 00 00 00 00 00 00"))},
        {"bit-rate switch bit ignored", 0x10, 0x7, Frame(0x7, {})},
        {"identifier not masked", 0x00, 0xE0000123, Frame(0xE0000123, {})},
        {"fd bit leaves the record zero", 0x20, 0x123, Frame(0, {})},
        {"fd bit with every other bit", 0xFF, 0x123, Frame(0, {})},
    };
    for (const FrameRow& row : rows) {
        // Zeroed anew for each row: the FD rows expect an untouched record, and the data bytes
        // compared are those set here.
        ReceiveRecord record{};
        FrameFromInfo(row.info, row.identifier, record);
        EXPECT_EQ(record.frame, row.expected) << row.name;
        EXPECT_EQ(record.timestamp, 0u) << row.name;
    }
}

TEST(RecordBuilderTest, ClassicCodesAbove8Mean8) {
    ReceiveRecord record{};
    EXPECT_TRUE(FrameFromInfo(0x4F, 0x5, record));
    EXPECT_EQ(record.frame.id, 0x40000005u);
    EXPECT_EQ(record.frame.dlc, 8);
}

struct FdFrameRow {
    const char* name;
    uint8_t info;
    uint32_t identifier;
    bool expected_result;
    CanFdFrame expected;
};

TEST(RecordBuilderTest, FdFrameFromInfo) {
    // Parentheses matter: Bytes(12) is twelve zeros, while Bytes{12} would be one byte of value
    // 12.
    const Bytes zeros12(12), zeros32(32), zeros64(64), zeros8(8);
    const FdFrameRow rows[] = {
        {"fd, brs, code 15", 0x3F, 0x123, true, FdFrame(0x123, 1, zeros64)},
        {"fd, code 9 gives 12", 0x29, 0x123, true, FdFrame(0x123, 0, zeros12)},
        {"fd, code 13 gives 32", 0x2D, 0x42, true, FdFrame(0x42, 0, zeros32)},
        {"extended, remote bit not carried", 0xE8, 0x1, true, FdFrame(0x80000001, 0, zeros8)},
        {"identifier not masked", 0x20, 0xFFFFFFFF, true, FdFrame(0xFFFFFFFF, 0, {})},
        {"no fd bit: a classic frame", 0x03, 0x123, true, FdFrame(0x123, 0, Bytes(3))},
        {"classic extended remote, code 15 means 8", 0xDF, 0x123, true, FdFrame(0xC0000123, 0, zeros8)},
    };
    for (const FdFrameRow& row : rows) {
        FdReceiveRecord record{};
        EXPECT_EQ(FdFrameFromInfo(row.info, row.identifier, record), row.expected_result) << row.name;
        EXPECT_EQ(record.frame, row.expected) << row.name;
        EXPECT_EQ(record.timestamp, 0u) << row.name;
    }
}

// Rounds down to a CAN FD length, except that 9 to 11 go up to 12, so the result can exceed what
// is available. From 64 on it stays 64; 256 and 5120 would become 0 if narrowed to eight bits
// first.
TEST(RecordBuilderTest, RoundFdLength) {
    const struct {
        size_t available;
        uint8_t expected;
    } rows[] = {
        {0, 0},   {1, 1},   {7, 7},   {8, 8},   {9, 12},  {11, 12}, {12, 12}, {13, 12}, {15, 12},
        {16, 16}, {19, 16}, {20, 20}, {23, 20}, {24, 24}, {31, 24}, {32, 32}, {47, 32}, {48, 48},
        {63, 48}, {64, 64}, {65, 64}, {255, 64}, {256, 64}, {5120, 64},
    };
    for (const auto& row : rows) EXPECT_EQ(RoundFdLength(row.available), row.expected) << row.available;
}

}  // namespace
}  // namespace taverlin
