#include "receive/record_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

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
using test::Slice;

constexpr uint32_t kGapMs = 2;

// Bytes as the worker reads them: each piece arrives `at_ms` after the
// start. The line reports a silence when, with a record begun, nothing
// arrives within the gap after a piece, and the worker then realigns the
// stream; that is the one job of time here.
struct Piece {
    uint32_t at_ms;
    Bytes bytes;
};

template <typename Record>
std::vector<Record> Play(const std::vector<Piece>& pieces, const ReceiveClock& clock) {
    RecordStream stream;
    std::vector<Record> all;
    std::vector<Record> out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && stream.HoldsPartRecord() && pieces[i].at_ms - pieces[i - 1].at_ms > kGapMs) {
            stream.Resynchronise();
        }
        stream.Feed(pieces[i].bytes.data(), pieces[i].bytes.size(), clock, out);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

// A record of the stream: information byte, identifier, `data_size` data
// bytes counting up from `fill`.
Bytes RecordBytes(uint8_t info, uint32_t id, uint8_t fill, size_t data_size) {
    Bytes record = {info, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                    static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    const Bytes data = Sequence(fill, data_size);
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

Bytes Record13(uint8_t info, uint32_t id, uint8_t fill) { return RecordBytes(info, id, fill, 8); }
Bytes Record69(uint8_t info, uint32_t id, uint8_t fill) { return RecordBytes(info, id, fill, 64); }

std::vector<Piece> OneByteAtATime(const Bytes& bytes) {
    std::vector<Piece> pieces;
    for (size_t i = 0; i < bytes.size(); ++i) pieces.push_back({static_cast<uint32_t>(i), {bytes[i]}});
    return pieces;
}

struct ClassicRow {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<CanFrame> frames;
};

TEST(RecordStreamTest, ClassicTimings) {
    const Bytes a = Record13(0x08, 0x123, 0x10);
    const Bytes b = Record13(0x88, 0x456, 0x20);
    const Bytes c = Record13(0x08, 0x789, 0x30);
    const CanFrame fa = Frame(0x123, Sequence(0x10, 8));
    const CanFrame fb = Frame(0x80000456, Sequence(0x20, 8));
    const CanFrame fc = Frame(0x789, Sequence(0x30, 8));
    const Bytes abc = Join({a, b, c});
    // b without its third byte: the rest of b and the first byte of c are
    // read as one record from the wrong offset; the 12 bytes left of c wait
    // for a byte that never comes and go at the next silence.
    const Bytes b_lost = Join({Slice(b, 0, 2), Slice(b, 3, 10)});
    const ClassicRow rows[] = {
        {"one record in one read", {{0, a}}, {fa}},
        {"split by a pause shorter than the gap: one record", {{0, Slice(a, 0, 6)}, {1, Slice(a, 6, 7)}}, {fa}},
        {"split by a pause longer than the gap: dropped", {{0, Slice(a, 0, 6)}, {10, Slice(a, 6, 7)}, {50, b}}, {fb}},
        {"cut anywhere by reads, no pause", {{0, Slice(abc, 0, 5)}, {0, Slice(abc, 5, 9)}, {0, Slice(abc, 14, 25)}},
         {fa, fb, fc}},
        {"one byte at a time", OneByteAtATime(a), {fa}},
        {"silences between whole records change nothing", {{0, a}, {100, b}, {200, c}}, {fa, fb, fc}},
        {"a lost byte misaligns only until the next gap",
         {{0, Join({a, b_lost, c})}, {30, b}},
         {fa, Frame(0x80045620, Hex("21 22 23 24 25 26 27 08")), fb}},
        {"a part record alone is never delivered", {{0, Slice(a, 0, 12)}}, {}},
    };
    for (const ClassicRow& row : rows) {
        const ReceiveClock clock;
        EXPECT_EQ(FramesOf(Play<ReceiveRecord>(row.pieces, clock)), row.frames) << row.name;
    }
}

struct FdRow {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<CanFdFrame> frames;
};

TEST(RecordStreamTest, FdTimings) {
    const Bytes a = Record69(0x3F, 0x123, 0x00);
    const Bytes b = Record69(0xAF, 0x456, 0x40);
    const CanFdFrame fa = FdFrame(0x123, 1, Sequence(0x00, 64));
    const CanFdFrame fb = FdFrame(0x80000456, 0, Sequence(0x40, 64));
    const Bytes ab = Join({a, b});
    const FdRow rows[] = {
        {"split by a pause shorter than the gap: one record", {{0, Slice(a, 0, 40)}, {2, Slice(a, 40, 29)}}, {fa}},
        {"split by a pause longer than the gap: dropped", {{0, Slice(a, 0, 40)}, {9, Slice(a, 40, 29)}, {60, b}}, {fb}},
        {"cut anywhere by reads, no pause", {{0, Slice(ab, 0, 68)}, {0, Slice(ab, 68, 2)}, {0, Slice(ab, 70, 68)}},
         {fa, fb}},
        {"a lost byte misaligns only until the next gap",
         {{0, Join({Slice(a, 1, 68), b})}, {40, a}},
         {FdFrame(0, 0, Join({Slice(a, 6, 63), Hex("AF")})), fa}},
    };
    for (const FdRow& row : rows) {
        const ReceiveClock clock;
        EXPECT_EQ(FramesOf(Play<FdReceiveRecord>(row.pieces, clock)), row.frames) << row.name;
    }
}

// What the rule of read chunks gives for the same bytes when no read is
// ever cut short by its buffer: the bytes between two silences decoded
// as one chunk.
std::vector<CanFrame> ByGapChunks(const std::vector<Piece>& pieces) {
    ConverterConfig config;
    config.forward.mode = static_cast<uint16_t>(ForwardMode::kFormatConversion);
    const ReceiveClock clock;
    std::vector<CanFrame> frames;
    std::vector<ReceiveRecord> out;
    Bytes chunk;
    for (size_t i = 0; i <= pieces.size(); ++i) {
        if (i == pieces.size() || (i > 0 && pieces[i].at_ms - pieces[i - 1].at_ms > kGapMs)) {
            DecodeChunk(chunk.data(), chunk.size(), config, clock, out);
            for (const CanFrame& frame : FramesOf(out)) frames.push_back(frame);
            chunk.clear();
        }
        if (i < pieces.size()) chunk.insert(chunk.end(), pieces[i].bytes.begin(), pieces[i].bytes.end());
    }
    return frames;
}

// Random streams, random reads, random pauses (some longer than the gap,
// anywhere), now and then a byte lost: always what the gap chunks give.
TEST(RecordStreamTest, AnyTimingDecodesAsTheGapChunksDo) {
    std::mt19937 random(20261223);
    for (int round = 0; round < 300; ++round) {
        Bytes line;
        const int records = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < records; ++i) {
            Bytes record = Record13(static_cast<uint8_t>(random()), random(), static_cast<uint8_t>(random()));
            if (random() % 25 == 0) record.erase(record.begin() + static_cast<std::ptrdiff_t>(random() % 13));
            line.insert(line.end(), record.begin(), record.end());
        }
        std::vector<Piece> pieces;
        uint32_t at = 0;
        for (size_t from = 0; from < line.size();) {
            const size_t count = std::min<size_t>(line.size() - from, 1 + random() % 40);
            pieces.push_back({at, Slice(line, from, count)});
            from += count;
            at += random() % 4 == 0 ? kGapMs + 1 + random() % 20 : random() % (kGapMs + 1);
        }
        const ReceiveClock clock;
        ASSERT_EQ(FramesOf(Play<ReceiveRecord>(pieces, clock)), ByGapChunks(pieces)) << "round " << round;
    }
}

// Reads of a full buffer one after another, with no pause on the line at
// all: not one record cut or misread.
TEST(RecordStreamTest, EndlessStreamThroughFullReadsStaysWhole) {
    constexpr uint32_t kRecords = 100000;
    Bytes line;
    line.reserve(kRecords * 13);
    for (uint32_t n = 0; n < kRecords; ++n) {
        const Bytes record = Record13(0x08, n & 0x7FF, static_cast<uint8_t>(n));
        line.insert(line.end(), record.begin(), record.end());
    }
    RecordStream stream;
    const ReceiveClock clock;
    std::vector<ReceiveRecord> out;
    uint32_t next = 0;
    for (size_t from = 0; from < line.size(); from += 5120) {
        const size_t count = std::min<size_t>(5120, line.size() - from);
        stream.Feed(line.data() + from, count, clock, out);
        for (const ReceiveRecord& record : out) {
            ASSERT_EQ(record.frame, Frame(next & 0x7FF, Sequence(static_cast<uint8_t>(next), 8))) << next;
            ++next;
        }
    }
    EXPECT_EQ(next, kRecords);
    EXPECT_FALSE(stream.HoldsPartRecord());
}

// A record is handed on by the read that brings its last byte, stamped
// then, not when the first bytes came nor after a gap.
TEST(RecordStreamTest, ARecordIsStampedWhenItsLastByteArrives) {
    const Bytes a = Record13(0x08, 0x123, 0x10);
    RecordStream stream;
    const ReceiveClock clock;
    std::vector<ReceiveRecord> out;
    stream.Feed(a.data(), 7, clock, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(stream.HoldsPartRecord());
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const uint64_t before = clock.Now();
    stream.Feed(a.data() + 7, 6, clock, out);
    const uint64_t after = clock.Now();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(stream.HoldsPartRecord());
    EXPECT_TRUE(test::TimestampsWithin(out, before, after));
}

// CAN/type changed between two reads: the part record of the old size
// cannot be finished by bytes of the new one.
TEST(RecordStreamTest, APartRecordOfTheOtherPathIsDropped) {
    const Bytes a = Record13(0x08, 0x123, 0x10);
    const Bytes fd = Record69(0x3F, 0x123, 0x00);
    RecordStream stream;
    const ReceiveClock clock;
    std::vector<ReceiveRecord> classic;
    std::vector<FdReceiveRecord> fd_out;
    stream.Feed(a.data(), 6, clock, classic);
    stream.Feed(fd.data(), fd.size(), clock, fd_out);
    EXPECT_EQ(FramesOf(fd_out), std::vector<CanFdFrame>{FdFrame(0x123, 1, Sequence(0x00, 64))});
}

}  // namespace
}  // namespace taverlin
