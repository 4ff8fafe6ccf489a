#include "receive/format_records.h"

#include <gtest/gtest.h>

#include "frame/fd_length.h"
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

// Type 0 goes with the 13-byte records of DecodeChunk, any other type with the 69-byte records of
// DecodeFdChunk.
ConverterConfig FormatConfig(uint16_t type) {
    ConverterConfig config;
    config.forward.mode = static_cast<uint16_t>(ForwardMode::kFormatConversion);
    config.can.type = type;
    return config;
}

// In the info byte 0x80 marks an extended identifier, 0x40 a remote frame, 0x20 CAN FD and 0x10
// the bit-rate switch; the low four bits are the length code. The caller must pass the full data
// field, 8 or 64 bytes, whatever the code says, or the records after it would be out of step.
Bytes Record(uint8_t info, uint32_t id, const Bytes& data) {
    return Join({Bytes{info, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                       static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)},
                 data});
}

struct ClassicRow {
    const char* name;
    Bytes chunk;
    std::vector<CanFrame> frames;
};

TEST(FormatDecoderTest, ClassicRecords) {
    const Bytes full = Sequence(0x51, 8);
    // In the decoded identifier bit 31 means extended and bit 30 remote, so info 0xC8 with 0x123
    // becomes 0xC0000123. The rows with a refused record put a good one behind it, which shows
    // that decoding goes on exactly 13 bytes later.
    const ClassicRow rows[] = {
        {"standard, code 2", Hex("02 00 00 01 23 AA BB 00 00 00 00 00 00"), {Frame(0x123, Hex("AA BB"))}},
        {"padding past the length is not data", Record(0x03, 0x123, full), {Frame(0x123, Sequence(0x51, 3))}},
        {"code 0", Record(0x00, 0x7FF, full), {Frame(0x7FF, {})}},
        {"codes 9-15 mean 8", Record(0x0F, 0x7FF, full), {Frame(0x7FF, full)}},
        {"extended", Record(0x88, 0x123, full), {Frame(0x80000123, full)}},
        {"largest extended", Record(0x88, 0x1FFFFFFF, full), {Frame(0x9FFFFFFF, full)}},
        {"extended remote", Record(0xC8, 0x123, full), {Frame(0xC0000123, full)}},
        {"standard remote", Record(0x44, 0x7FF, full), {Frame(0x400007FF, Sequence(0x51, 4))}},
        {"two records", Join({Record(0x02, 0x123, full), Record(0x81, 0x456, full)}),
         {Frame(0x123, Sequence(0x51, 2)), Frame(0x80000456, Sequence(0x51, 1))}},
        {"tail of 12 dropped", Join({Record(0x08, 0x123, full), Sequence(1, 12)}), {Frame(0x123, full)}},
        {"12 bytes: nothing", Sequence(1, 12), {}},
        // What no converter sends gives no frame, and the next record is found.
        {"standard identifier beyond 11 bits", Join({Record(0x08, 0x800, full), Record(0x08, 0x1, full)}),
         {Frame(0x1, full)}},
        {"identifier beyond 29 bits", Join({Record(0x00, 0xE0000123, full), Record(0x08, 0x1, full)}),
         {Frame(0x1, full)}},
        {"bit-rate switch without CAN FD", Join({Record(0x18, 0x123, full), Record(0x08, 0x1, full)}),
         {Frame(0x1, full)}},
        {"a CAN FD frame is not carried", Join({Record(0x28, 0x123, full), Record(0x08, 0x1, full)}),
         {Frame(0x1, full)}},
    };
    for (const ClassicRow& row : rows) {
        const ReceiveClock clock;
        auto out = test::DirtyList<ReceiveRecord>(4);
        // Reading the decoder's clock on both sides of the call gives the range its timestamps
        // must lie in, as their exact values cannot be known.
        const uint64_t before = clock.Now();
        // The result is true even for chunks that give no frame, so it does not tell whether any
        // came out.
        EXPECT_TRUE(DecodeChunk(row.chunk.data(), row.chunk.size(), FormatConfig(0), clock, out)) << row.name;
        const uint64_t after = clock.Now();
        EXPECT_EQ(FramesOf(out), row.frames) << row.name;
        EXPECT_TRUE(test::TimestampsWithin(out, before, after)) << row.name;
    }
}

// A classic converter never sends a CAN FD record: on the classic path one
// is bytes to pass over, not a frame.
TEST(FormatDecoderTest, ACanFdRecordOnTheClassicPathGivesNoFrame) {
    const Bytes chunk = Join({Record(0x08, 0x1, Sequence(0, 8)), Record(0x3F, 0x123, Sequence(0, 8)),
                              Record(0x08, 0x2, Sequence(0, 8))});
    const ReceiveClock clock;
    std::vector<ReceiveRecord> out;
    DecodeChunk(chunk.data(), chunk.size(), FormatConfig(0), clock, out);
    EXPECT_EQ(FramesOf(out), (std::vector<CanFrame>{Frame(0x1, Sequence(0, 8)), Frame(0x2, Sequence(0, 8))}));
}

struct FdRow {
    const char* name;
    uint16_t type;
    Bytes chunk;
    std::vector<CanFdFrame> frames;
};

TEST(FormatDecoderTest, FdRecords) {
    const Bytes data = Sequence(0x80, 64);
    const Bytes record = Record(0x3F, 0x123, data);
    const FdRow rows[] = {
        {"fd with bit-rate switch", 1, record, {FdFrame(0x123, 1, data)}},
        {"code 9 gives 12", 1, Record(0x29, 0x123, data), {FdFrame(0x123, 0, Sequence(0x80, 12))}},
        {"code 13 gives 32", 1, Record(0x2D, 0x123, data), {FdFrame(0x123, 0, Sequence(0x80, 32))}},
        {"extended", 1, Record(0xA8, 0x1FFFFFFF, data), {FdFrame(0x9FFFFFFF, 0, Sequence(0x80, 8))}},
        {"classic frame keeps its identifier", 1, Record(0x83, 0x123, data),
         {FdFrame(0x80000123, 0, Sequence(0x80, 3))}},
        {"classic remote frame", 1, Record(0x48, 0x7FF, data), {FdFrame(0x400007FF, 0, Sequence(0x80, 8))}},
        {"classic codes 9-15 mean 8", 1, Record(0x0F, 0x5, data), {FdFrame(0x5, 0, Sequence(0x80, 8))}},
        {"any non-zero type selects 69-byte records", 2, record, {FdFrame(0x123, 1, data)}},
        {"138 bytes: two records", 1, Join({record, record}), {FdFrame(0x123, 1, data), FdFrame(0x123, 1, data)}},
        {"137 bytes: one record", 1, Join({record, Bytes(68, 0xEE)}), {FdFrame(0x123, 1, data)}},
        {"68 bytes: nothing", 1, Sequence(0, 68), {}},
        {"remote CAN FD frame is nothing a converter sends", 1, Join({Record(0x6F, 0x1, data), record}),
         {FdFrame(0x123, 1, data)}},
        {"bit-rate switch without CAN FD", 1, Join({Record(0x18, 0x1, data), record}), {FdFrame(0x123, 1, data)}},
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

// Every frame a converter can send passes the check, on the path that
// carries it: each kind at the edges of its identifier range, every code;
// only a header of zeros alone, which padding gives too, does not.
TEST(FormatDecoderTest, NothingAConverterSendsIsRejected) {
    struct Kind {
        uint8_t bits;
        uint32_t largest_id;
        bool classic_path;
    };
    const Kind kinds[] = {
        {0x00, 0x7FF, true},       {0x40, 0x7FF, true},       {0x80, 0x1FFFFFFF, true},
        {0xC0, 0x1FFFFFFF, true},  {0x20, 0x7FF, false},      {0x30, 0x7FF, false},
        {0xA0, 0x1FFFFFFF, false}, {0xB0, 0x1FFFFFFF, false},
    };
    for (const Kind& kind : kinds) {
        for (uint32_t id : {0u, 1u, kind.largest_id}) {
            for (uint8_t code = 0; code < 16; ++code) {
                const uint8_t info = static_cast<uint8_t>(kind.bits | code);
                const Bytes fd_record = Record(info, id, Sequence(1, 64));
                const bool zeros = info == 0 && id == 0;
                EXPECT_EQ(FormatHeaderFits(fd_record.data(), true), !zeros) << std::hex << int{info} << " " << id;
                EXPECT_EQ(FormatHeaderFits(fd_record.data(), false), kind.classic_path && !zeros)
                    << std::hex << int{info} << " " << id;
            }
        }
    }
}

// 393 records of 13 bytes make 5109 bytes, and filling up to 5120 adds 11 bytes of 0xEE, too few
// for a record, so they must give no frame.
TEST(FormatDecoderTest, FullChunkOfClassicRecords) {
    Bytes chunk;
    std::vector<CanFrame> expected;
    for (uint32_t i = 0; i < 393; ++i) {
        const Bytes data = Sequence(static_cast<uint8_t>(i), 8);
        // The counter needs two identifier bytes, as the last one, 392, is 0x0188. Each record has
        // its own identifier, so a lost, repeated or misplaced frame breaks the comparison.
        chunk.insert(chunk.end(), {0x88, 0x00, 0x00, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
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

}  // namespace
}  // namespace taverlin
