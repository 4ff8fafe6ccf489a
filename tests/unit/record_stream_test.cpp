#include "receive/record_stream.h"

#include <gtest/gtest.h>

#include "support/format_stream.h"
#include "support/received_frames.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::FdFrame;
using test::FramesOf;
using test::Frame;
using test::Join;
using test::Piece;
using test::Sequence;
using test::Slice;

constexpr uint64_t kMs = 1000;
const test::LineTiming kTiming{115200, 2 * kMs};

Bytes RecordBytes(uint8_t info, uint32_t id, const Bytes& data) {
    return Join({Bytes{info, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                       static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)},
                 data});
}

Bytes Record13(uint8_t info, uint32_t id, uint8_t fill) { return RecordBytes(info, id, Sequence(fill, 8)); }
Bytes Record69(uint8_t info, uint32_t id, uint8_t fill) { return RecordBytes(info, id, Sequence(fill, 64)); }

std::vector<Piece> OneByteAtATime(const Bytes& bytes) {
    std::vector<Piece> pieces;
    for (uint8_t byte : bytes) pieces.push_back({100, {byte}});
    return pieces;
}

template <typename Record>
std::vector<Record> Play(const std::vector<Piece>& pieces, bool quiet_start, RecordStream* used = nullptr) {
    RecordStream own;
    RecordStream& stream = used != nullptr ? *used : own;
    test::StreamPlayer player(kTiming);
    return player.Play<Record>(stream, pieces, quiet_start);
}

struct ClassicRow {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<CanFrame> frames;
    bool quiet_start = true;
};

TEST(RecordStreamTest, ClassicTimings) {
    const Bytes a = Record13(0x08, 0x123, 0x10);
    const Bytes b = Record13(0x88, 0x456, 0x20);
    const Bytes c = Record13(0x08, 0x789, 0x30);
    const Bytes d = Record13(0x08, 0x10, 0x40);
    const Bytes e = Record13(0x08, 0x11, 0x50);
    const CanFrame fa = Frame(0x123, Sequence(0x10, 8));
    const CanFrame fb = Frame(0x80000456, Sequence(0x20, 8));
    const CanFrame fc = Frame(0x789, Sequence(0x30, 8));
    const CanFrame fd = Frame(0x10, Sequence(0x40, 8));
    const CanFrame fe = Frame(0x11, Sequence(0x50, 8));
    const Bytes abc = Join({a, b, c});
    // b without its third byte: it would end with the first byte of c.
    const Bytes b_lost = Join({Slice(b, 0, 2), Slice(b, 3, 10)});
    const ClassicRow rows[] = {
        {"one record after a quiet line", {{0, a}}, {fa}},
        {"split by a pause shorter than the gap", {{0, Slice(a, 0, 6)}, {kMs, Slice(a, 6, 7)}}, {fa}},
        {"split by a silence of the host or adapter: kept",
         {{0, Slice(a, 0, 6)}, {20 * kMs, Slice(a, 6, 7)}, {40 * kMs, b}},
         {fa, fb}},
        {"cut anywhere by reads, no pause", {{0, Slice(abc, 0, 5)}, {0, Slice(abc, 5, 9)}, {0, Slice(abc, 14, 25)}},
         {fa, fb, fc}},
        {"one byte at a time", OneByteAtATime(a), {fa}},
        {"silences between whole records change nothing", {{0, a}, {100 * kMs, b}, {200 * kMs, c}}, {fa, fb, fc}},
        {"a lost byte costs its record and the next", {{0, Join({a, b_lost, c})}, {30 * kMs, b}}, {fa, fb}},
        {"a part record alone is never delivered", {{0, Slice(a, 0, 12)}}, {}},
        {"3 records and 5 stray bytes, then more after a silence",
         {{0, Join({a, b, c, Slice(d, 0, 5)})}, {1000 * kMs, Join({d, e})}},
         {fa, fb, fc, fd, fe}},
        {"opened in the middle of a record", {{0, Join({Slice(a, 5, 8), b, c, d, e})}}, {fb, fc, fd, fe}, false},
        {"opened in the middle, one record: held until the next burst places it",
         {{0, Join({Slice(a, 7, 6), b})}, {30 * kMs, c}},
         {fb, fc},
         false},
    };
    for (const ClassicRow& row : rows) {
        EXPECT_EQ(FramesOf(Play<ReceiveRecord>(row.pieces, row.quiet_start)), row.frames) << row.name;
    }
}

struct FdRow {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<CanFdFrame> frames;
    bool quiet_start = true;
};

TEST(RecordStreamTest, FdTimings) {
    const Bytes a = Record69(0x3F, 0x123, 0x00);
    const Bytes b = Record69(0xAF, 0x456, 0x40);
    const Bytes classic = Record69(0x02, 0x7FF, 0x90);
    const CanFdFrame fa = FdFrame(0x123, 1, Sequence(0x00, 64));
    const CanFdFrame fb = FdFrame(0x80000456, 0, Sequence(0x40, 64));
    const Bytes ab = Join({a, b});
    const FdRow rows[] = {
        {"split by a pause shorter than the gap", {{0, Slice(a, 0, 40)}, {kMs, Slice(a, 40, 29)}}, {fa}},
        {"split by a silence of the host or adapter: kept", {{0, Slice(a, 0, 40)}, {16 * kMs, Slice(a, 40, 29)}},
         {fa}},
        {"cut anywhere by reads, no pause", {{0, Slice(ab, 0, 68)}, {0, Slice(ab, 68, 2)}, {0, Slice(ab, 70, 68)}},
         {fa, fb}},
        {"a classic frame among CAN FD ones", {{0, Join({a, classic, b})}},
         {fa, FdFrame(0x7FF, 0, Sequence(0x90, 2)), fb}},
        {"2 records and 5 stray bytes after a quiet line", {{0, Join({a, b, Slice(a, 0, 5)})}}, {fa, fb}},
        {"opened at the second byte: the next record is found", {{0, Join({Slice(a, 1, 68), b, a})}}, {fb, fa},
         false},
    };
    for (const FdRow& row : rows) {
        EXPECT_EQ(FramesOf(Play<FdReceiveRecord>(row.pieces, row.quiet_start)), row.frames) << row.name;
    }
}

// A placed record is handed on by the read that brings the next record's
// header, or at the short pause after it, stamped with the arrival of its
// last byte, not later.
TEST(RecordStreamTest, ARecordWaitsAtMostForTheNextHeader) {
    const Bytes a = Record13(0x08, 0x123, 0x10);
    const Bytes b = Record13(0x08, 0x124, 0x20);
    RecordStream stream;
    std::vector<ReceiveRecord> out;
    stream.Pause(LinePause::kQuiet, out);
    stream.Feed(a.data(), a.size(), 1000, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(stream.Wanted(), PauseWanted::kShort);
    stream.Feed(b.data(), 4, 1050, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(stream.Wanted(), PauseWanted::kQuiet);
    stream.Feed(b.data() + 4, 1, 1090, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].frame, Frame(0x123, Sequence(0x10, 8)));
    EXPECT_EQ(out[0].timestamp, 1000u);
    stream.Feed(b.data() + 5, 8, 1200, out);
    EXPECT_TRUE(out.empty());
    stream.Pause(LinePause::kShort, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].timestamp, 1200u);
    EXPECT_EQ(stream.Wanted(), PauseWanted::kQuiet);
    stream.Pause(LinePause::kQuiet, out);
    EXPECT_EQ(stream.Wanted(), PauseWanted::kNone);
}

// Reads of a full buffer one after another, with no pause on the line at
// all: not one record cut or misread.
TEST(RecordStreamTest, EndlessStreamThroughFullReadsStaysWhole) {
    constexpr uint32_t kRecords = 100000;
    Bytes line;
    line.reserve(kRecords * 13);
    for (uint32_t n = 0; n < kRecords; ++n) {
        const Bytes record = Record13(0x08, (n & 0x7FF) | 1, static_cast<uint8_t>(n));
        line.insert(line.end(), record.begin(), record.end());
    }
    RecordStream stream;
    std::vector<ReceiveRecord> out;
    stream.Pause(LinePause::kQuiet, out);
    uint32_t next = 0;
    for (size_t from = 0; from < line.size(); from += 5120) {
        const size_t count = std::min<size_t>(5120, line.size() - from);
        stream.Feed(line.data() + from, count, from, out);
        for (const ReceiveRecord& record : out) {
            ASSERT_EQ(record.frame, Frame((next & 0x7FF) | 1, Sequence(static_cast<uint8_t>(next), 8))) << next;
            ++next;
        }
    }
    stream.Pause(LinePause::kShort, out);
    next += static_cast<uint32_t>(out.size());
    EXPECT_EQ(next, kRecords);
    EXPECT_EQ(stream.counts().records, kRecords);
    EXPECT_EQ(stream.counts().bytes_given_up, 0u);
    EXPECT_EQ(stream.counts().boundary_changes, 0u);
}

// CAN/type changed between two reads: the bytes held for the old size are
// given up, and the new path finds its records.
TEST(RecordStreamTest, APartRecordOfTheOtherPathIsGivenUp) {
    const Bytes a = Record13(0x08, 0x123, 0x10);
    const Bytes fd = Record69(0x3F, 0x123, 0x00);
    RecordStream stream;
    std::vector<ReceiveRecord> classic;
    std::vector<FdReceiveRecord> fd_out;
    stream.Pause(LinePause::kQuiet, classic);
    stream.Feed(a.data(), 6, 0, classic);
    const Bytes two = Join({fd, fd});
    stream.Feed(two.data(), two.size(), 10, fd_out);
    stream.Pause(LinePause::kQuiet, fd_out);
    const CanFdFrame frame = FdFrame(0x123, 1, Sequence(0x00, 64));
    EXPECT_EQ(FramesOf(fd_out), (std::vector<CanFdFrame>{frame, frame}));
    EXPECT_EQ(stream.counts().bytes_given_up, 6u);
}

// A converter whose records are of the other size than CAN/type says: no
// frame past the first record after a quiet line (which is taken as placed
// before anything says otherwise), and the counters say which size fits.
TEST(RecordStreamTest, RecordsOfTheOtherSizeGiveNoFrameAndAWarning) {
    for (size_t sent_size : {size_t{69}, size_t{13}}) {
        for (test::Payload payload : {test::Payload::kVaried, test::Payload::kZero, test::Payload::kCounter}) {
            Bytes line;
            for (const test::SentRecord& record : test::MakeRecords(payload, sent_size, 120, 5)) {
                line.insert(line.end(), record.bytes.begin(), record.bytes.end());
            }
            std::vector<Piece> pieces;
            for (size_t from = 0; from < line.size(); from += 510) pieces.push_back({3 * kMs, Slice(line, from, std::min<size_t>(510, line.size() - from))});
            RecordStream stream;
            const size_t delivered = sent_size == 69 ? Play<ReceiveRecord>(pieces, true, &stream).size()
                                                     : Play<FdReceiveRecord>(pieces, true, &stream).size();
            EXPECT_LE(delivered, 1u) << sent_size << " " << test::NameOf(payload);
            EXPECT_TRUE(stream.counts().wrong_record_size) << sent_size << " " << test::NameOf(payload);
        }
    }
}

// Payloads that begin like a header fit at two phases; a port opened in the
// middle of such a stream with no pause on the line cannot know which is
// right: nothing is handed on, and the counters say so. The line's
// silences between bursts then decide.
TEST(RecordStreamTest, TwoFittingBoundariesWaitForTheLine) {
    const std::vector<test::SentRecord> records = test::MakeRecords(test::Payload::kHeaderLike, 13, 200, 3);
    Bytes line;
    for (const test::SentRecord& record : records) line.insert(line.end(), record.bytes.begin(), record.bytes.end());
    const Bytes rest(line.begin() + 3, line.end());
    {
        std::vector<Piece> pieces;
        for (size_t from = 0; from < rest.size(); from += 5120) pieces.push_back({0, Slice(rest, from, std::min<size_t>(5120, rest.size() - from))});
        RecordStream stream;
        // The last one ends at the line's final silence, which places it alone.
        EXPECT_LE(Play<ReceiveRecord>(pieces, false, &stream).size(), 1u);
        EXPECT_GE(stream.counts().undecided_boundaries, 1u);
    }
    {
        // Bursts of 20 records, the first cut short by the opening.
        std::vector<Piece> pieces{{0, Slice(line, 3, 20 * 13 - 3)}};
        for (size_t from = 20 * 13; from < line.size(); from += 20 * 13) {
            pieces.push_back({10 * kMs, Slice(line, from, std::min<size_t>(20 * 13, line.size() - from))});
        }
        const std::vector<CanFrame> frames = FramesOf(Play<ReceiveRecord>(pieces, false));
        std::vector<CanFrame> sent;
        for (size_t n = 1; n < records.size(); ++n) sent.push_back(records[n].classic);
        const test::Comparison comparison = test::Compare(sent, frames);
        EXPECT_EQ(comparison.made_up, 0u);
        // Placed by the second silence, which falls after 40 records; the ones held are handed on.
        EXPECT_LE(comparison.missing.size(), 40u);
        EXPECT_GE(comparison.matched, sent.size() - 40);
    }
}

}  // namespace
}  // namespace taverlin
