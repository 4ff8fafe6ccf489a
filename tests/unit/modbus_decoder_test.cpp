/*
 * Checks how a Modbus message from the serial line is split into CAN frames. The tests build a
 * chunk of address, payload and CRC, pass it to DecodeChunk or DecodeFdChunk with a Modbus
 * configuration, and compare the resulting records. The address becomes the frame id, the CRC is
 * checked and dropped, and the payload is spread over segments that each begin with a header byte.
 * Larger messages also show the segment counter wrapping and one timestamp shared by all segments.
 */
#include "receive/modbus_decoder.h"

#include <gtest/gtest.h>

#include "receive/chunk_decoder.h"
#include "support/received_frames.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::FdFrame;
using test::FramesOf;
using test::Frame;
using test::Hex;
using test::Join;
using test::Sequence;
using test::WithCrc;

// Sets the mode that leads the chunk decoders to Modbus. `format` 1 makes the ids extended; `type`
// and `brs_flag` matter in the FD tests.
ConverterConfig ModbusConfig(uint16_t type, uint16_t brs_flag, uint16_t format) {
    ConverterConfig config;
    config.forward.mode = static_cast<uint16_t>(ForwardMode::kModbus);
    config.can.type = type;
    config.can.brs_flag = brs_flag;
    config.can.format = format;
    return config;
}

// The segment's data: its header, then the payload piece.
Bytes Segment(uint8_t header, const Bytes& piece) { return Join({Bytes{header}, piece}); }

// `frames` is the full content expected in the list, so a refused chunk must leave it empty.
struct ClassicRow {
    const char* name;
    uint16_t format;
    Bytes chunk;
    bool accepted;
    std::vector<CanFrame> frames;
};

// A chunk needs at least four bytes: address, one payload byte and two of CRC. A classic frame
// carries the header and up to seven payload bytes. A message that fits one frame has header 00;
// otherwise the top bits tell first (80), middle (A0) and last (C0), and the low five bits count
// from 1. Fifteen payload bytes thus give headers 81, A2 and C3 with 7, 7 and 1 bytes. The CRC
// covers the whole chunk, so two messages run together are refused.
TEST(ModbusDecoderTest, ClassicMessages) {
    const Bytes fifteen = Sequence(0x61, 15);
    const ClassicRow rows[] = {
        {"read request in one frame", 0, Hex("01 03 00 00 00 01 84 0A"), true,
         {Frame(0x01, Hex("00 03 00 00 00 01"))}},
        {"crc bytes swapped", 0, Hex("01 03 00 00 00 01 0A 84"), false, {}},
        {"payload byte changed", 0, Hex("01 03 00 00 00 02 84 0A"), false, {}},
        {"two messages in one chunk", 0, Join({Hex("01 03 00 00 00 01 84 0A"), Hex("01 03 00 00 00 01 84 0A")}),
         false, {}},
        {"3 bytes with their crc", 0, WithCrc(Hex("05")), false, {}},
        {"2 bytes", 0, Hex("05 07"), false, {}},
        {"1 byte", 0, Hex("05"), false, {}},
        {"one payload byte", 0, WithCrc(Hex("05 07")), true, {Frame(0x05, Hex("00 07"))}},
        {"7 payload bytes fit one segment", 0, WithCrc(Join({Hex("11"), Sequence(1, 7)})), true,
         {Frame(0x11, Segment(0x00, Sequence(1, 7)))}},
        {"8 payload bytes make two segments", 0, WithCrc(Join({Hex("11"), Sequence(1, 8)})), true,
         {Frame(0x11, Segment(0x81, Sequence(1, 7))), Frame(0x11, Segment(0xC2, Sequence(8, 1)))}},
        {"14 payload bytes make two full segments", 0, WithCrc(Join({Hex("11"), Sequence(1, 14)})), true,
         {Frame(0x11, Segment(0x81, Sequence(1, 7))), Frame(0x11, Segment(0xC2, Sequence(8, 7)))}},
        {"15 payload bytes make three segments", 0, WithCrc(Join({Hex("FE"), fifteen})), true,
         {Frame(0xFE, Segment(0x81, Sequence(0x61, 7))), Frame(0xFE, Segment(0xA2, Sequence(0x68, 7))),
          Frame(0xFE, Segment(0xC3, Sequence(0x6F, 1)))}},
        {"extended from the configuration", 1, Hex("01 03 00 00 00 01 84 0A"), true,
         {Frame(0x80000001, Hex("00 03 00 00 00 01"))}},
        {"exception reply passes", 0, WithCrc(Hex("0A 83 02")), true, {Frame(0x0A, Hex("00 83 02"))}},
    };
    for (const ClassicRow& row : rows) {
        const ConverterConfig config = ModbusConfig(0, 1, row.format);
        const ReceiveClock clock;
        // The list goes in already in use; comparing all frames afterwards shows that nothing from
        // before survives.
        auto out = test::DirtyList<ReceiveRecord>(4);
        EXPECT_EQ(DecodeChunk(row.chunk.data(), row.chunk.size(), config, clock, out), row.accepted) << row.name;
        EXPECT_EQ(FramesOf(out), row.frames) << row.name;
    }
}

// `payload` is a byte count, without the address and the CRC.
struct FdRow {
    const char* name;
    uint16_t type;
    uint16_t brs_flag;
    uint16_t format;
    size_t payload;
    std::vector<CanFdFrame> frames;
};

// A message from address 0x21 whose payload is 1, 2, 3, ...
Bytes FdMessage(size_t payload) { return WithCrc(Join({Hex("21"), Sequence(1, payload)})); }

// Each segment takes the largest CAN FD length that the rest can fill, header included. 100
// payload bytes give 64 (63 of payload), then 32 (31), then 7 (6). The exception is a rest of 9 to
// 11 bytes with its header, which goes into a 12-byte frame filled up with zeros, so a receiver
// cannot tell those zeros from payload. An even type gives frames without the bit-rate flag, even
// when brs_flag is 1.
TEST(ModbusDecoderTest, FdMessages) {
    const FdRow rows[] = {
        {"1 payload byte: len 2", 1, 1, 0, 1, {FdFrame(0x21, 1, Segment(0x00, Sequence(1, 1)))}},
        {"7 payload bytes: len 8", 1, 1, 0, 7, {FdFrame(0x21, 1, Segment(0x00, Sequence(1, 7)))}},
        {"8 payload bytes: len 12 with 3 zeros", 1, 1, 0, 8,
         {FdFrame(0x21, 1, Join({Segment(0x00, Sequence(1, 8)), Bytes(3)}))}},
        {"9 payload bytes: len 12 with 2 zeros", 1, 1, 0, 9,
         {FdFrame(0x21, 1, Join({Segment(0x00, Sequence(1, 9)), Bytes(2)}))}},
        {"11 payload bytes: len 12", 1, 1, 0, 11, {FdFrame(0x21, 1, Segment(0x00, Sequence(1, 11)))}},
        {"12 payload bytes: 12 and 2", 1, 1, 0, 12,
         {FdFrame(0x21, 1, Segment(0x81, Sequence(1, 11))), FdFrame(0x21, 1, Segment(0xC2, Sequence(12, 1)))}},
        {"63 payload bytes: len 64", 1, 1, 0, 63, {FdFrame(0x21, 1, Segment(0x00, Sequence(1, 63)))}},
        {"64 payload bytes: 64 and 2", 1, 1, 0, 64,
         {FdFrame(0x21, 1, Segment(0x81, Sequence(1, 63))), FdFrame(0x21, 1, Segment(0xC2, Sequence(64, 1)))}},
        {"100 payload bytes: 64, 32, 7", 1, 1, 0, 100,
         {FdFrame(0x21, 1, Segment(0x81, Sequence(1, 63))), FdFrame(0x21, 1, Segment(0xA2, Sequence(64, 31))),
          FdFrame(0x21, 1, Segment(0xC3, Sequence(95, 6)))}},
        {"no bit-rate switch", 1, 0, 0, 1, {FdFrame(0x21, 0, Segment(0x00, Sequence(1, 1)))}},
        {"extended", 1, 1, 1, 1, {FdFrame(0x80000021, 1, Segment(0x00, Sequence(1, 1)))}},
        {"even type: a classic frame", 2, 1, 1, 1, {FdFrame(0x80000021, 0, Segment(0x00, Sequence(1, 1)))}},
    };
    for (const FdRow& row : rows) {
        const ConverterConfig config = ModbusConfig(row.type, row.brs_flag, row.format);
        const Bytes chunk = FdMessage(row.payload);
        const ReceiveClock clock;
        auto out = test::DirtyList<FdReceiveRecord>(4);
        EXPECT_TRUE(DecodeFdChunk(chunk.data(), chunk.size(), config, clock, out)) << row.name;
        EXPECT_EQ(FramesOf(out), row.frames) << row.name;
    }
}

TEST(ModbusDecoderTest, FdRejectsABadCrc) {
    Bytes chunk = FdMessage(20);
    // Flips one bit in the high CRC byte, which is sent last; address and payload stay intact.
    chunk.back() ^= 0x01;
    const ReceiveClock clock;
    auto out = test::DirtyList<FdReceiveRecord>(4);
    EXPECT_FALSE(DecodeFdChunk(chunk.data(), chunk.size(), ModbusConfig(1, 1, 0), clock, out));
    EXPECT_TRUE(out.empty());
}

TEST(ModbusDecoderTest, FullChunkGivesClassicSegmentsWithWrappingCounters) {
    // 5117 payload bytes with address and CRC make a chunk of 5120, and divide into exactly 731
    // segments of seven.
    const Bytes payload = Sequence(0, 5117);
    const Bytes chunk = WithCrc(Join({Hex("07"), payload}));
    ASSERT_EQ(chunk.size(), 5120u);
    const ReceiveClock clock;
    std::vector<ReceiveRecord> out;
    const uint64_t before = clock.Now();
    ASSERT_TRUE(DecodeChunk(chunk.data(), chunk.size(), ModbusConfig(0, 1, 0), clock, out));
    const uint64_t after = clock.Now();
    ASSERT_EQ(out.size(), 731u);

    // The counter is the index plus 1, modulo 32: index 30 has 31 (BF) and index 31 starts again
    // at 0 (A0). The last, index 730, has 731 modulo 32 = 27, which with C0 makes DB.
    const struct {
        size_t index;
        uint8_t header;
    } headers[] = {{0, 0x81}, {1, 0xA2}, {29, 0xBE}, {30, 0xBF}, {31, 0xA0}, {32, 0xA1}, {729, 0xBA}, {730, 0xDB}};
    for (const auto& row : headers) EXPECT_EQ(out[row.index].frame.data[0], row.header) << row.index;

    Bytes joined;
    for (size_t i = 0; i < out.size(); ++i) {
        const CanFrame& frame = out[i].frame;
        EXPECT_EQ(frame.id, 0x07u) << i;
        EXPECT_EQ(frame.dlc, 8) << i;
        if (i > 0) {
            // Each counter continues the previous one modulo 32.
            EXPECT_EQ(frame.data[0] & 0x1F, (out[i - 1].frame.data[0] + 1) & 0x1F) << i;
        }
        // Leaves out the header in data[0], so the joined bytes must equal the payload with none
        // lost or doubled.
        joined.insert(joined.end(), frame.data + 1, frame.data + frame.dlc);
    }
    EXPECT_EQ(joined, payload);
    EXPECT_TRUE(test::TimestampsWithin(out, before, after));
    // One time for the whole message, even over 731 records.
    EXPECT_EQ(out.front().timestamp, out.back().timestamp);
}

// 81 full segments take 81 * 63 = 5103 bytes and leave 14, which go out as 11 and 3.
TEST(ModbusDecoderTest, FullChunkGivesFdSegments) {
    const Bytes payload = Sequence(0, 5117);
    const Bytes chunk = WithCrc(Join({Hex("07"), payload}));
    const ReceiveClock clock;
    std::vector<FdReceiveRecord> out;
    ASSERT_TRUE(DecodeFdChunk(chunk.data(), chunk.size(), ModbusConfig(1, 1, 0), clock, out));
    ASSERT_EQ(out.size(), 83u);
    // 81 segments of 64, then 11 bytes in a 12-byte segment, then 3 in a 4-byte one.
    EXPECT_EQ(out[0].frame.data[0], 0x81);
    EXPECT_EQ(out[80].frame.len, 64);
    EXPECT_EQ(out[81].frame.len, 12);
    EXPECT_EQ(out[82].frame.len, 4);
    // Segment 83 counts as 83 modulo 32 = 19, so the last header is C0 + 13 hex = D3.
    EXPECT_EQ(out[82].frame.data[0], 0xD3);
    Bytes joined;
    for (const FdReceiveRecord& segment : out) {
        EXPECT_EQ(segment.timestamp, out.front().timestamp);
        joined.insert(joined.end(), segment.frame.data + 1, segment.frame.data + segment.frame.len);
    }
    // Holds only because both short segments fill their frames exactly; zero padding would show up
    // here as extra payload.
    EXPECT_EQ(joined, payload);
}

// 200 payload bytes make 28 full segments and one of four bytes. The clock is read before and
// after the call, so the shared timestamp must lie between the two.
TEST(ModbusDecoderTest, AllSegmentsOfAMessageShareOneTimestamp) {
    const Bytes chunk = WithCrc(Join({Hex("01"), Sequence(0, 200)}));
    const ReceiveClock clock;
    std::vector<ReceiveRecord> out;
    const uint64_t before = clock.Now();
    ASSERT_TRUE(DecodeChunk(chunk.data(), chunk.size(), ModbusConfig(0, 1, 0), clock, out));
    const uint64_t after = clock.Now();
    ASSERT_EQ(out.size(), 29u);
    EXPECT_TRUE(test::TimestampsWithin(out, before, after));
    for (const ReceiveRecord& segment : out) EXPECT_EQ(segment.timestamp, out.front().timestamp);
}

}  // namespace
}  // namespace taverlin
