#include "receive/format_takers.h"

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

ConverterConfig FormatConfig(uint16_t type) {
    ConverterConfig config;
    config.forward.mode = static_cast<uint16_t>(ForwardMode::kFormatConversion);
    config.can.type = type;
    return config;
}

struct ClassicRow {
    const char* name;
    Bytes chunk;
    std::vector<CanFrame> frames;
};

TEST(FormatDecoderTest, ClassicRecords) {
    const Bytes data = Hex("AA BB 00 00 00 00 00 00");
    const Bytes full = Sequence(0x51, 8);
    const ClassicRow rows[] = {
        {"standard data frame", Hex("02 00 00 01 23 AA BB 00 00 00 00 00 00"), {Frame(0x123, data)}},
        {"extended", Join({Hex("80 00 00 01 23"), full}), {Frame(0x80000123, full)}},
        {"extended remote keeps 8 data bytes", Join({Hex("C0 00 00 01 23"), full}), {Frame(0xC0000123, full)}},
        {"identifier bytes not masked", Join({Hex("00 E0 00 01 23"), full}), {Frame(0xE0000123, full)}},
        {"flags added to the identifier bits", Join({Hex("8F 1F FF FF FF"), full}), {Frame(0x9FFFFFFF, full)}},
        {"dlc code 0 still gives 8", Join({Hex("00 00 00 07 FF"), full}), {Frame(0x7FF, full)}},
        {"fd bit gives id 0", Join({Hex("20 00 00 01 23"), full}), {Frame(0, full)}},
        {"two records", Join({Hex("02 00 00 01 23 AA BB 00 00 00 00 00 00"), Hex("81 00 00 04 56"), full}),
         {Frame(0x123, data), Frame(0x80000456, full)}},
        {"25 bytes: tail of 12 dropped", Join({Hex("02 00 00 01 23 AA BB 00 00 00 00 00 00"), Sequence(1, 12)}),
         {Frame(0x123, data)}},
        {"12 bytes: nothing", Sequence(1, 12), {}},
        {"1 byte: nothing", Hex("02"), {}},
    };
    for (const ClassicRow& row : rows) {
        const ReceiveClock clock;
        auto out = test::DirtyList<ReceiveRecord>(4);
        const uint64_t before = clock.Now();
        EXPECT_TRUE(DecodeChunk(row.chunk.data(), row.chunk.size(), FormatConfig(0), clock, out)) << row.name;
        const uint64_t after = clock.Now();
        EXPECT_EQ(FramesOf(out), row.frames) << row.name;
        EXPECT_TRUE(test::TimestampsWithin(out, before, after)) << row.name;
    }
}

struct FdRow {
    const char* name;
    uint16_t type;
    Bytes chunk;
    std::vector<CanFdFrame> frames;
};

TEST(FormatDecoderTest, FdRecords) {
    const Bytes data = Sequence(0x80, 64);
    const Bytes record = Join({Hex("3F 00 00 01 23"), data});
    const FdRow rows[] = {
        {"fd with bit-rate switch", 1, record, {FdFrame(0x123, 1, data)}},
        {"dlc code 9 still gives 64", 1, Join({Hex("29 00 00 01 23"), data}), {FdFrame(0x123, 0, data)}},
        {"extended, remote bit not carried", 1, Join({Hex("E0 00 00 01 23"), data}),
         {FdFrame(0x80000123, 0, data)}},
        {"identifier bytes not masked", 1, Join({Hex("20 E0 00 01 23"), data}), {FdFrame(0xE0000123, 0, data)}},
        {"no fd bit gives id 0, flags 0", 1, Join({Hex("0F 00 00 01 23"), data}), {FdFrame(0, 0, data)}},
        {"any non-zero type selects 69-byte records", 2, record, {FdFrame(0x123, 1, data)}},
        {"138 bytes: two records", 1, Join({record, record}), {FdFrame(0x123, 1, data), FdFrame(0x123, 1, data)}},
        {"137 bytes: one record", 1, Join({record, Sequence(0, 68)}), {FdFrame(0x123, 1, data)}},
        {"68 bytes: nothing", 1, Sequence(0, 68), {}},
    };
    for (const FdRow& row : rows) {
        const ReceiveClock clock;
        auto out = test::DirtyList<FdReceiveRecord>(4);
        const uint64_t before = clock.Now();
        EXPECT_TRUE(DecodeFdChunk(row.chunk.data(), row.chunk.size(), FormatConfig(row.type), clock, out))
            << row.name;
        const uint64_t after = clock.Now();
        EXPECT_EQ(FramesOf(out), row.frames) << row.name;
        EXPECT_TRUE(test::TimestampsWithin(out, before, after)) << row.name;
    }
}

// The classic path cuts 13-byte records whatever CAN/type and the
// information byte say.
TEST(FormatDecoderTest, ClassicPathIgnoresTypeAndInfo) {
    const Bytes chunk = Join({Hex("3F 00 00 01 23"), Sequence(0, 21)});
    const ReceiveClock clock;
    std::vector<ReceiveRecord> out;
    EXPECT_TRUE(DecodeChunk(chunk.data(), chunk.size(), FormatConfig(1), clock, out));
    EXPECT_EQ(FramesOf(out), (std::vector<CanFrame>{Frame(0, Sequence(0, 8)), Frame(0x090A0B0C, Sequence(13, 8))}));
}

TEST(FormatDecoderTest, FullChunkOfClassicRecords) {
    Bytes chunk;
    std::vector<CanFrame> expected;
    for (uint32_t i = 0; i < 393; ++i) {
        const Bytes data = Sequence(static_cast<uint8_t>(i), 8);
        chunk.insert(chunk.end(), {0x80, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
        chunk.insert(chunk.end(), data.begin(), data.end());
        expected.push_back(Frame(0x80000000u | i, data));
    }
    chunk.resize(5120, 0xEE);  // 11 bytes short of another record
    const ReceiveClock clock;
    std::vector<ReceiveRecord> out;
    const uint64_t before = clock.Now();
    EXPECT_TRUE(DecodeChunk(chunk.data(), chunk.size(), FormatConfig(0), clock, out));
    const uint64_t after = clock.Now();
    EXPECT_EQ(FramesOf(out), expected);
    EXPECT_TRUE(test::TimestampsWithin(out, before, after));
}

TEST(FormatDecoderTest, TakersReportWhatTheyConsume) {
    const ReceiveClock clock;
    const Bytes bytes = Sequence(0, 70);
    std::vector<ReceiveRecord> classic;
    EXPECT_EQ(TakeFormatFrame(bytes.data(), 12, clock, classic), 0u);
    EXPECT_EQ(TakeFormatFrame(bytes.data(), 70, clock, classic), 13u);
    EXPECT_EQ(classic.size(), 1u);
    std::vector<FdReceiveRecord> fd;
    EXPECT_EQ(TakeFormatFdFrame(bytes.data(), 68, clock, fd), 0u);
    EXPECT_EQ(TakeFormatFdFrame(bytes.data(), 70, clock, fd), 69u);
    EXPECT_EQ(fd.size(), 1u);
}

}  // namespace
}  // namespace taverlin
