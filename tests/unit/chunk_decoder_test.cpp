#include "receive/chunk_decoder.h"

#include <gtest/gtest.h>

#include "support/received_frames.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::Hex;
using test::Join;
using test::Sequence;
using test::WithCrc;

ConverterConfig ConfigWithMode(uint16_t mode, uint16_t type) {
    ConverterConfig config;
    config.forward.mode = mode;
    config.can.type = type;
    return config;
}

// A chunk that every conversion mode turns into frames: a valid Modbus
// message of 26 bytes, which is also two format records and several
// transparent frames.
Bytes AnyModeChunk() {
    // 5 + 8 + 5 + 6 bytes make 24, and the CRC brings them to 26, two records of 13. The CRC thus
    // doubles as the last two data bytes of the second record.
    return WithCrc(Join({Hex("01 00 00 01 23"), Sequence(0x10, 8), Hex("08 00 00 04 56"), Sequence(0x20, 6)}));
}

TEST(ChunkDecoderTest, ModeSelectsTheDecoder) {
    const Bytes chunk = AnyModeChunk();
    const struct {
        const char* name;
        uint16_t mode;
        bool result;
        size_t classic;
        size_t fd;
    } rows[] = {
        {"no mode loaded", 0, false, 0, 0},
        {"Transparent", 1, true, 3, 1},
        {"TransparentWithId", 2, true, 3, 1},
        {"FormatConversion", 3, true, 2, 0},
        {"Modbus", 4, true, 4, 1},
        {"mode 5", 5, false, 0, 0},
        {"mode 65535", 65535, false, 0, 0},
    };
    const ReceiveClock clock;
    for (const auto& row : rows) {
        // The rejected modes expect size 0 as well, so the list must be emptied even when decoding
        // fails. A decoder that appended would give 5 instead of 3 for Transparent.
        auto classic = test::DirtyList<ReceiveRecord>(8);
        classic.resize(2);  // leftovers of an earlier chunk
        EXPECT_EQ(DecodeChunk(chunk.data(), chunk.size(), ConfigWithMode(row.mode, 0), clock, classic), row.result)
            << row.name;
        EXPECT_EQ(classic.size(), row.classic) << row.name;
        auto fd = test::DirtyList<FdReceiveRecord>(8);
        fd.resize(2);
        EXPECT_EQ(DecodeFdChunk(chunk.data(), chunk.size(), ConfigWithMode(row.mode, 1), clock, fd), row.result)
            << row.name;
        EXPECT_EQ(fd.size(), row.fd) << row.name;
    }
}

TEST(ChunkDecoderTest, ChunkWithoutAWholeFrameStillSucceeds) {
    const Bytes chunk = Hex("01");
    const ReceiveClock clock;
    for (uint16_t mode : {1, 2, 3}) {
        // Starts with three elements, so an empty list afterwards proves that it was cleared.
        std::vector<ReceiveRecord> classic(3);
        EXPECT_TRUE(DecodeChunk(chunk.data(), chunk.size(), ConfigWithMode(mode, 0), clock, classic)) << mode;
        EXPECT_TRUE(classic.empty()) << mode;
        std::vector<FdReceiveRecord> fd(3);
        EXPECT_TRUE(DecodeFdChunk(chunk.data(), chunk.size(), ConfigWithMode(mode, 1), clock, fd)) << mode;
        EXPECT_TRUE(fd.empty()) << mode;
    }
}

// The worker keeps one list for all chunks; once it has room, decoding
// into it again must not allocate anew.
TEST(ChunkDecoderTest, ReusedListKeepsItsStorage) {
    Bytes chunk;
    for (uint32_t n = 0; n < 393; ++n) chunk = Join({chunk, Hex("08 00 00 01 23"), Sequence(static_cast<uint8_t>(n), 8)});
    chunk.resize(5120, 0xEE);
    const ConverterConfig config = ConfigWithMode(3, 0);
    const ReceiveClock clock;
    std::vector<ReceiveRecord> out;
    ASSERT_TRUE(DecodeChunk(chunk.data(), chunk.size(), config, clock, out));
    ASSERT_EQ(out.size(), 393u);
    const ReceiveRecord* storage = out.data();
    const size_t capacity = out.capacity();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(DecodeChunk(chunk.data(), chunk.size(), config, clock, out));
        EXPECT_EQ(out.size(), 393u);
        EXPECT_EQ(out.data(), storage);
        EXPECT_EQ(out.capacity(), capacity);
    }
}

}  // namespace
}  // namespace taverlin
