#include "receive/record_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "frame/fd_length.h"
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
constexpr uint32_t kTrustedMs = RecordStream::kTrustedSilenceUs / 1000;
// Records at most that a start in the middle of a stream may pass over.
constexpr size_t kLookaheadSlack = 1;

// Bytes as the worker reads them: each piece arrives `at_ms` after the
// start. A pause longer than the gap is a silence the line reports; one of
// the trusted length really passes, so that the stream sees its length.
struct Piece {
    uint32_t at_ms;
    Bytes bytes;
};

enum class Start { kAtRecord, kMidStream };

template <typename Record>
std::vector<Record> Play(const std::vector<Piece>& pieces, Start start = Start::kAtRecord) {
    const ReceiveClock clock;
    RecordStream stream;
    if (start == Start::kAtRecord) stream.StartAtBoundary();
    std::vector<Record> all;
    std::vector<Record> out;
    const auto keep = [&] { all.insert(all.end(), out.begin(), out.end()); };
    for (size_t i = 0; i < pieces.size(); ++i) {
        const uint32_t pause = i > 0 ? pieces[i].at_ms - pieces[i - 1].at_ms : 0;
        if (pause > kGapMs && stream.HoldsPartRecord()) {
            stream.Silence(clock, out);
            keep();
        }
        if (pause >= kTrustedMs) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        stream.Feed(pieces[i].bytes.data(), pieces[i].bytes.size(), clock, out);
        keep();
    }
    stream.Silence(clock, out);  // the line falls silent at the end
    keep();
    return all;
}

Bytes RecordBytes(uint8_t info, uint32_t id, const Bytes& data) {
    return Join({Bytes{info, static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                       static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)},
                 data});
}

Bytes Record13(uint8_t info, uint32_t id, uint8_t fill) { return RecordBytes(info, id, Sequence(fill, 8)); }
Bytes Record69(uint8_t info, uint32_t id, uint8_t fill) { return RecordBytes(info, id, Sequence(fill, 64)); }

std::vector<Piece> OneByteAtATime(const Bytes& bytes) {
    std::vector<Piece> pieces;
    for (size_t i = 0; i < bytes.size(); ++i) pieces.push_back({static_cast<uint32_t>(i), {bytes[i]}});
    return pieces;
}

struct ClassicRow {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<CanFrame> frames;
    Start start = Start::kAtRecord;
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
    // b without its third byte: the rest of b and the first byte of c make a
    // record that checks valid; the next one does not, and the silence after
    // c places b.
    const Bytes b_lost = Join({Slice(b, 0, 2), Slice(b, 3, 10)});
    const ClassicRow rows[] = {
        {"one record in one read", {{0, a}}, {fa}},
        {"split by a pause shorter than the gap", {{0, Slice(a, 0, 6)}, {1, Slice(a, 6, 7)}}, {fa}},
        {"split by a silence of the host or adapter: kept", {{0, Slice(a, 0, 6)}, {20, Slice(a, 6, 7)}, {40, b}},
         {fa, fb}},
        {"split by the line's own silence: dropped", {{0, Slice(a, 0, 6)}, {kTrustedMs + 10, b}}, {fb}},
        {"cut anywhere by reads, no pause", {{0, Slice(abc, 0, 5)}, {0, Slice(abc, 5, 9)}, {0, Slice(abc, 14, 25)}},
         {fa, fb, fc}},
        {"one byte at a time", OneByteAtATime(a), {fa}},
        {"silences between whole records change nothing", {{0, a}, {100, b}, {200, c}}, {fa, fb, fc}},
        {"a lost byte costs one record and damages one",
         {{0, Join({a, b_lost, c})}, {30, b}},
         {fa, Frame(0x80045620, Hex("21 22 23 24 25 26 27 08")), fb}},
        {"a part record alone is never delivered", {{0, Slice(a, 0, 12)}}, {}},
        {"opened in the middle of a record", {{0, Join({Slice(a, 5, 8), b, c, d, e})}}, {fb, fc, fd, fe},
         Start::kMidStream},
        {"opened in the middle, one record, then silence", {{0, Join({Slice(a, 7, 6), b})}}, {fb},
         Start::kMidStream},
    };
    for (const ClassicRow& row : rows) {
        EXPECT_EQ(FramesOf(Play<ReceiveRecord>(row.pieces, row.start)), row.frames) << row.name;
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
    const Bytes classic = Record69(0x02, 0x7FF, 0x90);
    const CanFdFrame fa = FdFrame(0x123, 1, Sequence(0x00, 64));
    const CanFdFrame fb = FdFrame(0x80000456, 0, Sequence(0x40, 64));
    const Bytes ab = Join({a, b});
    const FdRow rows[] = {
        {"split by a pause shorter than the gap", {{0, Slice(a, 0, 40)}, {2, Slice(a, 40, 29)}}, {fa}},
        {"split by a silence of the host or adapter: kept", {{0, Slice(a, 0, 40)}, {16, Slice(a, 40, 29)}}, {fa}},
        {"split by the line's own silence: dropped", {{0, Slice(a, 0, 40)}, {kTrustedMs + 10, b}}, {fb}},
        {"cut anywhere by reads, no pause", {{0, Slice(ab, 0, 68)}, {0, Slice(ab, 68, 2)}, {0, Slice(ab, 70, 68)}},
         {fa, fb}},
        {"a classic frame among CAN FD ones", {{0, Join({a, classic, b})}},
         {fa, FdFrame(0x7FF, 0, Sequence(0x90, 2)), fb}},
        {"a lost first byte: the next record is found", {{0, Join({Slice(a, 1, 68), b, a})}}, {fb, fa}},
    };
    for (const FdRow& row : rows) {
        EXPECT_EQ(FramesOf(Play<FdReceiveRecord>(row.pieces)), row.frames) << row.name;
    }
}

// Traffic as a busy bus gives it: identifiers of both kinds, every length,
// payload bytes with no pattern, long runs of padding.
std::vector<Bytes> BusRecords(size_t count, size_t record_size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Bytes> records;
    for (size_t n = 0; n < count; ++n) {
        const bool extended = random() % 3 == 0;
        const uint8_t code = static_cast<uint8_t>(random() % 16);
        uint8_t info = static_cast<uint8_t>((extended ? 0x80 : 0) | code);
        if (record_size == 69 && random() % 4 != 0) info |= static_cast<uint8_t>(0x20 | (random() % 2 ? 0x10 : 0));
        const uint32_t id = extended ? random() & 0x1FFFFFFF : random() & 0x7FF;
        // The frame's bytes, then the zeros a converter pads the record with.
        const size_t length = (info & 0x20) ? FdCodeToLength(code) : std::min<size_t>(code, 8);
        Bytes data(record_size - 5);
        for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(random());
        records.push_back(RecordBytes(info, id, data));
    }
    return records;
}

template <typename Record>
std::vector<Record> FeedAll(const Bytes& line, size_t piece, RecordStream& stream) {
    const ReceiveClock clock;
    std::vector<Record> all;
    std::vector<Record> out;
    for (size_t from = 0; from < line.size(); from += piece) {
        stream.Feed(line.data() + from, std::min(piece, line.size() - from), clock, out);
        all.insert(all.end(), out.begin(), out.end());
    }
    stream.Silence(clock, out);
    all.insert(all.end(), out.begin(), out.end());
    return all;
}

template <typename Record>
Bytes DataOf(const Record& record, size_t size) {
    return Bytes(record.frame.data, record.frame.data + size);
}

struct FaultRow {
    const char* name;
    size_t record_size;
    size_t at;  // byte of record 10 where the fault strikes
    enum { kLost, kAdded, kFlipped } fault;
};

// One byte lost, added or flipped in a continuous stream: every record
// before it and from the third after it on arrives whole and in order, and
// the bytes passed over are counted.
TEST(RecordStreamTest, AFaultyByteCostsAtMostThreeRecords) {
    const FaultRow rows[] = {
        {"classic, information byte lost", 13, 0, FaultRow::kLost},
        {"classic, identifier byte lost", 13, 2, FaultRow::kLost},
        {"classic, data byte lost", 13, 9, FaultRow::kLost},
        {"classic, byte added", 13, 6, FaultRow::kAdded},
        {"classic, information byte flipped", 13, 0, FaultRow::kFlipped},
        {"CAN FD, information byte lost", 69, 0, FaultRow::kLost},
        {"CAN FD, data byte lost", 69, 40, FaultRow::kLost},
        {"CAN FD, byte added", 69, 3, FaultRow::kAdded},
    };
    constexpr size_t kRecords = 40;
    constexpr size_t kFaulty = 10;
    for (const FaultRow& row : rows) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            const std::vector<Bytes> records = BusRecords(kRecords, row.record_size, seed);
            Bytes line;
            for (size_t n = 0; n < kRecords; ++n) {
                Bytes record = records[n];
                if (n == kFaulty) {
                    if (row.fault == FaultRow::kLost) record.erase(record.begin() + static_cast<std::ptrdiff_t>(row.at));
                    if (row.fault == FaultRow::kAdded) record.insert(record.begin() + static_cast<std::ptrdiff_t>(row.at), 0x5A);
                    if (row.fault == FaultRow::kFlipped) record[row.at] ^= 0x24;
                }
                line.insert(line.end(), record.begin(), record.end());
            }
            RecordStream stream;
            stream.StartAtBoundary();
            // What arrived, by the data bytes, which identify a record here.
            std::vector<Bytes> arrived;
            if (row.record_size == 13) {
                for (const ReceiveRecord& r : FeedAll<ReceiveRecord>(line, 62, stream)) arrived.push_back(DataOf(r, r.frame.dlc));
            } else {
                for (const FdReceiveRecord& r : FeedAll<FdReceiveRecord>(line, 62, stream)) arrived.push_back(DataOf(r, r.frame.len));
            }
            std::vector<Bytes> expected;
            for (const Bytes& record : records) {
                const uint8_t info = record[0];
                const size_t length = row.record_size == 69 && (info & 0x20) ? FdCodeToLength(info) : std::min<size_t>(info & 0xF, 8);
                expected.push_back(Slice(record, 5, length));
            }
            ASSERT_GE(arrived.size(), kRecords - 3) << row.name << " seed " << seed;
            for (size_t n = 0; n < kFaulty; ++n) ASSERT_EQ(arrived[n], expected[n]) << row.name << " seed " << seed;
            // The tail: the records from kFaulty + 3 on, whole and in order.
            const size_t tail = kRecords - (kFaulty + 3);
            for (size_t k = 1; k <= tail; ++k) {
                ASSERT_EQ(arrived[arrived.size() - k], expected[kRecords - k]) << row.name << " seed " << seed;
            }
            ASSERT_LE(arrived.size(), kRecords + 1) << row.name << " seed " << seed;
            if (row.fault != FaultRow::kFlipped) {
                EXPECT_GT(stream.counts().bytes_given_up, 0u) << row.name;
            }
        }
    }
}

// Opened anywhere in a busy stream, mostly of short frames in long zero
// paddings: the frames delivered are the records from one on, whole and in
// order, never bytes cut at the wrong place.
TEST(RecordStreamTest, OpenedAnywhereInAStreamDeliversOnlyWholeRecords) {
    std::mt19937 random(7);
    for (size_t record_size : {size_t{13}, size_t{69}}) {
        for (int round = 0; round < 200; ++round) {
            const std::vector<Bytes> records = BusRecords(30, record_size, random());
            Bytes line;
            for (const Bytes& record : records) line.insert(line.end(), record.begin(), record.end());
            const size_t cut = random() % (5 * record_size);
            RecordStream stream;  // opened mid-stream: no boundary known
            const Bytes rest(line.begin() + static_cast<std::ptrdiff_t>(cut), line.end());
            std::vector<Bytes> arrived;
            if (record_size == 13) {
                for (const ReceiveRecord& r : FeedAll<ReceiveRecord>(rest, 62, stream)) {
                    arrived.push_back(Join({Bytes{static_cast<uint8_t>(r.frame.dlc)}, DataOf(r, r.frame.dlc)}));
                }
            } else {
                for (const FdReceiveRecord& r : FeedAll<FdReceiveRecord>(rest, 62, stream)) {
                    arrived.push_back(Join({Bytes{r.frame.len}, DataOf(r, r.frame.len)}));
                }
            }
            const size_t first = (cut + record_size - 1) / record_size;  // the first record whole after the cut
            ASSERT_LE(arrived.size(), records.size() - first) << "round " << round;
            ASSERT_GE(arrived.size(), records.size() - first - kLookaheadSlack) << "round " << round;
            const size_t skipped = records.size() - first - arrived.size();
            for (size_t k = 0; k < arrived.size(); ++k) {
                const Bytes& record = records[first + skipped + k];
                const uint8_t info = record[0];
                const size_t length = (record_size == 69 && (info & 0x20)) ? FdCodeToLength(info)
                                                                           : std::min<size_t>(info & 0xF, 8);
                ASSERT_EQ(arrived[k], Join({Bytes{static_cast<uint8_t>(length)}, Slice(record, 5, length)}))
                    << "round " << round << ", frame " << k;
            }
        }
    }
}

// Zero payloads check valid at almost any offset, so content cannot place
// the records after a lost byte; the line's next silence does.
TEST(RecordStreamTest, ZeroPayloadsRealignAtTheNextSilence) {
    const Bytes zero = Record13(0x08, 0x100, 0x00);
    Bytes zeros;
    for (int i = 0; i < 8; ++i) zeros.insert(zeros.end(), zero.begin(), zero.end());
    Bytes faulty = zeros;
    faulty.erase(faulty.begin() + 20);
    const Bytes after = Join({Record13(0x08, 0x1, 0x10), Record13(0x08, 0x2, 0x20)});
    const std::vector<CanFrame> frames = FramesOf(Play<ReceiveRecord>({{0, faulty}, {kTrustedMs + 10, after}}));
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], Frame(0x1, Sequence(0x10, 8)));
    EXPECT_EQ(frames.back(), Frame(0x2, Sequence(0x20, 8)));
}

// Random reads and random pauses short of the line's own silence, anywhere
// in a valid stream: every record once, in order.
TEST(RecordStreamTest, HostAndAdapterPausesLoseNothing) {
    std::mt19937 random(20261225);
    for (size_t record_size : {size_t{13}, size_t{69}}) {
        for (int round = 0; round < 100; ++round) {
            const std::vector<Bytes> records = BusRecords(1 + random() % 60, record_size, random());
            Bytes line;
            for (const Bytes& record : records) line.insert(line.end(), record.begin(), record.end());
            std::vector<Piece> pieces;
            uint32_t at = 0;
            for (size_t from = 0; from < line.size();) {
                const size_t count = std::min<size_t>(line.size() - from, 1 + random() % 100);
                pieces.push_back({at, Slice(line, from, count)});
                from += count;
                at += static_cast<uint32_t>(random() % 30);
            }
            const size_t arrived = record_size == 13 ? Play<ReceiveRecord>(pieces).size()
                                                     : Play<FdReceiveRecord>(pieces).size();
            ASSERT_EQ(arrived, records.size()) << "round " << round;
        }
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
    EXPECT_EQ(stream.counts().records, kRecords);
    EXPECT_EQ(stream.counts().bytes_given_up, 0u);
}

// Once aligned, a record is handed on by the read that brings its last
// byte, stamped then, not when the first bytes came nor after a gap. A
// silence inside it is reported once: the worker's next read then waits for
// bytes without a time limit.
TEST(RecordStreamTest, ARecordIsStampedWhenItsLastByteArrives) {
    const Bytes a = Record13(0x08, 0x123, 0x10);
    RecordStream stream;
    stream.StartAtBoundary();
    const ReceiveClock clock;
    std::vector<ReceiveRecord> out;
    stream.Feed(a.data(), 7, clock, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(stream.HoldsPartRecord());
    stream.Silence(clock, out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(stream.HoldsPartRecord());
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const uint64_t before = clock.Now();
    stream.Feed(a.data() + 7, 6, clock, out);
    const uint64_t after = clock.Now();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(stream.HoldsPartRecord());
    EXPECT_TRUE(test::TimestampsWithin(out, before, after));
}

// CAN/type changed between two reads: the bytes held for the old size are
// given up, and the new path finds its records.
TEST(RecordStreamTest, APartRecordOfTheOtherPathIsGivenUp) {
    const Bytes a = Record13(0x08, 0x123, 0x10);
    const Bytes fd = Record69(0x3F, 0x123, 0x00);
    RecordStream stream;
    stream.StartAtBoundary();
    const ReceiveClock clock;
    std::vector<ReceiveRecord> classic;
    std::vector<FdReceiveRecord> fd_out;
    stream.Feed(a.data(), 6, clock, classic);
    stream.Feed(fd.data(), fd.size(), clock, fd_out);
    stream.Silence(clock, fd_out);
    EXPECT_EQ(FramesOf(fd_out), std::vector<CanFdFrame>{FdFrame(0x123, 1, Sequence(0x00, 64))});
    EXPECT_EQ(stream.counts().bytes_given_up, 6u);
}

}  // namespace
}  // namespace taverlin
