/*
 * Checks the line bytes that classic and CAN FD transmit records turn into under each forwarding
 * mode, and which mode values are refused. Table rows pair a record and a configuration with the
 * expected result and the exact output, and a loop feeds them to EncodeFrame or EncodeFdFrame.
 * Those loops start with stale bytes in the output, so the encoder has to replace them, on failure
 * too. An unfinished Modbus message takes another path: its segments collect in a SegmentList
 * owned by the caller. The remaining tests pin the settings that have no influence and the bits of
 * the FD info byte.
 */
#include "transmit/frame_encoder.h"

#include <gtest/gtest.h>

#include "frame/info_byte.h"
#include "support/received_frames.h"
#include "support/transmit_records.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::ClassicRecord;
using test::FdRecord;
using test::ForwardConfig;
using test::Hex;
using test::Join;
using test::Sequence;

// Values for the forwarding mode. The tables also try the neighbours 0 and 5, and 65535 for
// classic frames, all of which must be refused.
constexpr uint16_t kTransparent = 1;
constexpr uint16_t kWithId = 2;
constexpr uint16_t kFormat = 3;
constexpr uint16_t kModbus = 4;

// Flag bits that share the 32-bit id with the identifier itself: bit 31 marks an extended frame,
// bit 30 a remote one.
constexpr uint32_t kExtended = 0x80000000u;
constexpr uint32_t kRemote = 0x40000000u;

// What a failed encoding must leave: nothing.
const Bytes kNothing;

// `bytes` is the whole output after the call, also when `encoded` is false: a refused record must
// leave the buffer empty.
struct ClassicRow {
    const char* name;
    ConverterConfig config;
    TransmitRecord record;
    bool encoded;
    Bytes bytes;
};

// Takes the record by value, so the `frame` shared by the other rows keeps its own transmit type.
TransmitRecord WithTransmitType(TransmitRecord record, uint32_t transmit_type) {
    record.transmit_type = transmit_type;
    return record;
}

// With an id, the identifier's low bytes go in at the configured offset, at most 4 of them, and an
// offset past the data means right after it: 9 bytes at offset 10 on 3 data bytes give 11 22 33 00
// 00 01 23. Format conversion has a fixed 13 bytes: info byte, four id bytes with the high one
// first, and eight data bytes filled up with zeros. Modbus drops the segment header in data byte
// 0, puts the id's low byte in front and appends the CRC.
TEST(FrameEncoderTest, ClassicLayouts) {
    const TransmitRecord frame = ClassicRecord(0x123, 3, Hex("11 22 33"));
    const TransmitRecord extended_remote = ClassicRecord(kExtended | kRemote | 0x1ABCDE, 0, {});
    // A dlc above 8 still means 8 data bytes, but the info byte takes the low four bits of the dlc
    // as they are: 12 gives 0C, and 16 gives 00 although eight bytes follow.
    const TransmitRecord eight = ClassicRecord(0x123, 12, Sequence(0xA1, 8));
    const ClassicRow rows[] = {
        {"transparent", ForwardConfig(kTransparent), frame, true, Hex("11 22 33")},
        {"with id, 2 bytes first", ForwardConfig(kWithId, 2, 0), frame, true, Hex("01 23 11 22 33")},
        {"with id, 4 bytes at 1", ForwardConfig(kWithId, 4, 1), frame, true, Hex("11 00 00 01 23 22 33")},
        {"with id, 3 bytes at 2", ForwardConfig(kWithId, 3, 2), frame, true, Hex("11 22 00 01 23 33")},
        {"with id, offset equal to the data count", ForwardConfig(kWithId, 1, 3), frame, true,
         Hex("11 22 33 23")},
        {"with id, 9 bytes beyond the data", ForwardConfig(kWithId, 9, 10), frame, true,
         Hex("11 22 33 00 00 01 23")},
        {"with id, 5 bytes count as 4", ForwardConfig(kWithId, 5, 0), frame, true, Hex("00 00 01 23 11 22 33")},
        {"with id, no id bytes", ForwardConfig(kWithId, 0, 1), frame, true, Hex("11 22 33")},
        {"with id, extended id cut to 2 bytes", ForwardConfig(kWithId, 2, 2),
         ClassicRecord(kExtended | 0x1ABCDE, 3, Hex("11 22 33")), true, Hex("11 22 BC DE 33")},
        {"with id, standard id drops bits 11-30", ForwardConfig(kWithId, 4, 0),
         ClassicRecord(0x3FFFF123, 1, Hex("11")), true, Hex("00 00 01 23 11")},
        {"format conversion", ForwardConfig(kFormat), frame, true,
         Hex("03 00 00 01 23 11 22 33 00 00 00 00 00")},
        {"format conversion, extended", ForwardConfig(kFormat),
         ClassicRecord(kExtended | 0x1FFFFFFF, 8, Sequence(1, 8)), true,
         Join({Hex("88 1F FF FF FF"), Sequence(1, 8)})},
        {"extended remote, dlc 0, transparent", ForwardConfig(kTransparent), extended_remote, true, kNothing},
        {"extended remote, dlc 0, with id", ForwardConfig(kWithId, 2, 0), extended_remote, true, Hex("BC DE")},
        {"extended remote, dlc 0, format conversion", ForwardConfig(kFormat), extended_remote, true,
         Hex("C0 00 1A BC DE 00 00 00 00 00 00 00 00")},
        {"remote frame still sends its dlc bytes", ForwardConfig(kTransparent),
         ClassicRecord(kRemote | 0x123, 4, Hex("01 02 03 04")), true, Hex("01 02 03 04")},
        {"dlc 12, transparent sends the 8 bytes held", ForwardConfig(kTransparent), eight, true,
         Sequence(0xA1, 8)},
        {"dlc 12, id offset 8 follows the 8 bytes", ForwardConfig(kWithId, 2, 8), eight, true,
         Join({Sequence(0xA1, 8), Hex("01 23")})},
        {"dlc 12, format conversion keeps code 0xC", ForwardConfig(kFormat), eight, true,
         Join({Hex("0C 00 00 01 23"), Sequence(0xA1, 8)})},
        {"dlc 16, format conversion keeps code 0", ForwardConfig(kFormat),
         ClassicRecord(0x123, 16, Sequence(0xA1, 8)), true, Join({Hex("00 00 00 01 23"), Sequence(0xA1, 8)})},
        {"transmit type is not read", ForwardConfig(kFormat), WithTransmitType(frame, 0xFFFFFFFF), true,
         Hex("03 00 00 01 23 11 22 33 00 00 00 00 00")},
        {"modbus, whole message", ForwardConfig(kModbus), ClassicRecord(0x01, 6, Hex("00 03 00 00 00 01")), true,
         Hex("01 03 00 00 00 01 84 0A")},
        {"modbus, rejected header", ForwardConfig(kModbus), ClassicRecord(0x01, 6, Hex("E0 03 00 00 00 01")),
         false, kNothing},
        {"mode 0", ForwardConfig(0), frame, false, kNothing},
        {"mode 5", ForwardConfig(5), frame, false, kNothing},
        {"mode 65535", ForwardConfig(65535), frame, false, kNothing},
    };
    for (const ClassicRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new list for each row, so that no segment kept by one Modbus row can join the message
        // of another.
        SegmentList<TransmitRecord> segments;
        Bytes out = Hex("5A 5A 5A");  // left over from an earlier record
        EXPECT_EQ(EncodeFrame(row.record, row.config, segments, out), row.encoded);
        // Compared for refused rows as well; a buffer still holding 5A 5A 5A would show that the
        // failure path did not clear it.
        EXPECT_EQ(out, row.bytes);
    }
}

struct FdRow {
    const char* name;
    ConverterConfig config;
    FdTransmitRecord record;
    bool encoded;
    Bytes bytes;
};

// The number of data bytes follows CAN FD lengths, not `len` itself: 10 goes up to 12, 13 goes
// down to 12, and 100 is held to 64. Format conversion gives 69 bytes whatever the length: five of
// header and 64 of data, with zeros after the bytes that count.
TEST(FrameEncoderTest, FdLayouts) {
    // The two slots behind the ten bytes set in `ten`. Length 10 is sent as 12, so the encoder
    // copies these slots from the record as they are; expecting the filler instead of zeros tells
    // copied slots from the zero fill after them.
    const Bytes unused2(2, test::kUnusedSlot);
    const FdTransmitRecord ten = FdRecord(0x123, 10, 0, Sequence(1, 10));
    const FdRow rows[] = {
        {"format conversion, len 20 with BRS", ForwardConfig(kFormat), FdRecord(0x7FF, 20, 1, Sequence(1, 20)),
         true, Join({Hex("3B 00 00 07 FF"), Sequence(1, 20), Bytes(44, 0)})},
        {"format conversion, extended remote len 64", ForwardConfig(kFormat),
         FdRecord(kExtended | kRemote | 0x1ABCDE, 64, 0, Sequence(1, 64)), true,
         Join({Hex("EF 00 1A BC DE"), Sequence(1, 64)})},
        {"format conversion, len 10 takes 12 slots", ForwardConfig(kFormat), ten, true,
         Join({Hex("29 00 00 01 23"), Sequence(1, 10), unused2, Bytes(52, 0)})},
        {"format conversion, len 0", ForwardConfig(kFormat), FdRecord(0x123, 0, 1, {}), true,
         Join({Hex("30 00 00 01 23"), Bytes(64, 0)})},
        {"transparent, len 10 sends 12", ForwardConfig(kTransparent), ten, true,
         Join({Sequence(1, 10), unused2})},
        {"transparent, len 13 sends 12", ForwardConfig(kTransparent), FdRecord(0x123, 13, 0, Sequence(1, 13)),
         true, Sequence(1, 12)},
        {"transparent, len 20", ForwardConfig(kTransparent), FdRecord(0x123, 20, 0, Sequence(1, 20)), true,
         Sequence(1, 20)},
        {"transparent, len 64", ForwardConfig(kTransparent), FdRecord(0x123, 64, 0, Sequence(1, 64)), true,
         Sequence(1, 64)},
        {"transparent, len 100 sends 64", ForwardConfig(kTransparent), FdRecord(0x123, 100, 0, Sequence(1, 64)),
         true, Sequence(1, 64)},
        {"transparent, len 0", ForwardConfig(kTransparent), FdRecord(0x123, 0, 0, {}), true, kNothing},
        {"transparent, len 8 reads no further", ForwardConfig(kTransparent),
         FdRecord(0x123, 8, 0, Sequence(1, 8)), true, Sequence(1, 8)},
        {"with id, offset inside the padded length", ForwardConfig(kWithId, 2, 11), ten, true,
         Join({Sequence(1, 10), Bytes(1, test::kUnusedSlot), Hex("01 23"), Bytes(1, test::kUnusedSlot)})},
        {"with id, offset at the padded length", ForwardConfig(kWithId, 2, 12), ten, true,
         Join({Sequence(1, 10), unused2, Hex("01 23")})},
        {"with id, extended 4 bytes first", ForwardConfig(kWithId, 4, 0),
         FdRecord(kExtended | 0x1ABCDE, 3, 1, Hex("11 22 33")), true, Hex("00 1A BC DE 11 22 33")},
        {"with id, len 0", ForwardConfig(kWithId, 3, 5), FdRecord(0x7FF, 0, 0, {}), true, Hex("00 07 FF")},
        {"modbus, len 10 takes bytes 1 to 11", ForwardConfig(kModbus),
         FdRecord(0x07, 10, 0, Join({Hex("00"), Sequence(1, 9)})), true,
         test::WithCrc(Join({Hex("07"), Sequence(1, 9), unused2}))},
        {"modbus, rejected len 2", ForwardConfig(kModbus), FdRecord(0x07, 2, 0, Hex("00 01")), false, kNothing},
        {"mode 0", ForwardConfig(0), ten, false, kNothing},
        {"mode 5", ForwardConfig(5), ten, false, kNothing},
    };
    for (const FdRow& row : rows) {
        SCOPED_TRACE(row.name);
        SegmentList<FdTransmitRecord> segments;
        // Stale bytes again, so that a row such as "transparent, len 0" passes only if the encoder
        // empties the buffer.
        Bytes out = Hex("5A 5A 5A");
        EXPECT_EQ(EncodeFdFrame(row.record, row.config, segments, out), row.encoded);
        EXPECT_EQ(out, row.bytes);
    }
}

// A segment that opens a longer message is accepted without producing output. The result true
// therefore means that the record was taken, not that there are bytes to write; a caller has to
// look at `out` for that.
TEST(FrameEncoderTest, ModbusSegmentsGoToTheList) {
    SegmentList<TransmitRecord> segments;
    Bytes out;
    // Header 80 announces that more segments follow. The 00 in the single-segment rows above
    // completes a message at once.
    const TransmitRecord first = ClassicRecord(0x05, 8, Hex("80 10 00 01 00 02 04 00"));
    ASSERT_TRUE(EncodeFrame(first, ForwardConfig(kModbus), segments, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(segments.size(), 1u);

    // The list's type depends on the record type, so classic and FD segments are kept apart.
    SegmentList<FdTransmitRecord> fd_segments;
    const FdTransmitRecord fd_first = FdRecord(0x05, 8, 0, Hex("80 10 00 01 00 02 04 00"));
    ASSERT_TRUE(EncodeFdFrame(fd_first, ForwardConfig(kModbus), fd_segments, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(fd_segments.size(), 1u);
}

TEST(FrameEncoderTest, SettingsOtherThanTheLayoutsAreNotRead) {
    const TransmitRecord frame = ClassicRecord(0x123, 3, Hex("11 22 33"));
    ConverterConfig plain = ForwardConfig(kWithId, 2, 1);
    // Starts as a copy, so mode, id length and id offset stay equal and only the fields set below
    // can cause a difference.
    ConverterConfig busy = plain;
    busy.can.type = 1;
    busy.can.format = 1;
    busy.can.brs_flag = 0;
    busy.forward.can_id_enable = 0;
    busy.forward.can_info_enable = 1;
    busy.forward.direction = 3;
    SegmentList<TransmitRecord> segments;
    Bytes expected;
    Bytes got;
    ASSERT_TRUE(EncodeFrame(frame, plain, segments, expected));
    ASSERT_TRUE(EncodeFrame(frame, busy, segments, got));
    EXPECT_EQ(got, expected);
    // Comparing the two outputs alone would pass if both were wrong in the same way, so the bytes
    // are spelled out too.
    EXPECT_EQ(got, Hex("11 01 23 22 33"));
}

// `id` carries the flag bits as well, and `info` is the byte expected for the three inputs
// together.
struct InfoRow {
    uint32_t id;
    uint8_t len;
    uint8_t flags;
    uint8_t info;
};

// Bit 7 is the extended flag, bit 6 the remote flag, bit 5 is set in every row, bit 4 comes from
// flags bit 0, and the low four bits hold the length code. For length 20 with flags 1 that is 0x20
// + 0x10 + 0x0B = 0x3B. Lengths between two codes mostly take the lower one, as 47 takes the code
// of 32, but 9 already takes the code of 12.
TEST(FrameEncoderTest, FdInfoByte) {
    const InfoRow rows[] = {
        {0x7FF, 20, 0x01, 0x3B},
        {kExtended, 64, 0x00, 0xAF},
        {kRemote, 0, 0x00, 0x60},
        {kExtended | kRemote, 8, 0x01, 0xF8},
        {0, 9, 0x01, 0x39},
        {0, 15, 0x00, 0x29},
        {0, 16, 0x00, 0x2A},
        {0, 47, 0x00, 0x2D},
        {0, 255, 0xFF, 0x3F},
        {0x20000000, 8, 0x02, 0x28},  // bit 29 and flags bit 1 mean nothing here
    };
    for (const InfoRow& row : rows) {
        // No data is needed, since the info byte depends on id, length and flags alone; that also
        // lets a row use length 255.
        const FdTransmitRecord record = FdRecord(row.id, row.len, row.flags, {});
        // The length is widened for the message because a uint8_t would be printed as a character.
        EXPECT_EQ(FdInfoByte(record.frame), row.info)
            << "id " << std::hex << row.id << " len " << std::dec << unsigned{row.len};
    }
}

}  // namespace
}  // namespace taverlin
