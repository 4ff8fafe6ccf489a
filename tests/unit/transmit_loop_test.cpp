/*
 * Feeds record arrays to TransmitRecords and checks its return value against what reached a fake
 * sink. For each record the loop asks the sink for its settings, converts the record and writes
 * the resulting bytes, if there are any. It ends at the first record that fails and returns how
 * many came before it. Modbus segments produce no write until their message is complete; until
 * then they wait in a SegmentList that the caller owns, which lets a message span calls.
 */
#include "transmit/transmit_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/received_frames.h"
#include "support/transmit_records.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::ClassicRecord;
using test::FdRecord;
using test::ForwardConfig;
using test::Hex;
using test::Sequence;

// The largest size_t, an index the count of recorded writes does not reach, so every write
// succeeds.
constexpr size_t kNoFailure = static_cast<size_t>(-1);

// Hands out one configuration per Settings call (the last one repeats) and
// records every write; the write with index `failing_write` fails.
class FakeSink : public TransmitSink {
public:
    FakeSink(std::vector<ConverterConfig> configs, size_t failing_write)
        : configs_(std::move(configs)), failing_write_(failing_write) {}

    ConverterConfig Settings() override {
        // With one configuration, three calls read index 0 each time; with three they read 0, 1
        // and 2. The list must hold at least one entry, or size() - 1 would wrap around.
        const size_t index = settings_calls_ < configs_.size() ? settings_calls_ : configs_.size() - 1;
        ++settings_calls_;
        return configs_[index];
    }

    bool WriteFrame(const uint8_t* bytes, size_t length) override {
        // Compared before the append, while size() is still the index of this write. A failing
        // write is recorded too: with failing_write 1, the first two attempts are listed and the
        // second returns false.
        const bool ok = writes_.size() != failing_write_;
        writes_.emplace_back(bytes, bytes + length);
        return ok;
    }

    size_t settings_calls() const { return settings_calls_; }
    const std::vector<Bytes>& writes() const { return writes_; }

private:
    std::vector<ConverterConfig> configs_;
    size_t failing_write_;
    size_t settings_calls_ = 0;
    std::vector<Bytes> writes_;
};

struct ClassicRow {
    const char* name;
    std::vector<ConverterConfig> configs;
    std::vector<TransmitRecord> records;
    size_t failing_write;
    uint32_t sent;
    std::vector<Bytes> writes;  // every write attempted, in order
    // Counts the record that failed but none after it: when the second of three writes fails, this
    // is 2.
    size_t settings_calls;
};

TEST(TransmitLoopTest, ClassicRecords) {
    const ConverterConfig transparent = ForwardConfig(1);
    const ConverterConfig modbus = ForwardConfig(4);
    const TransmitRecord a = ClassicRecord(0x123, 2, Hex("A1 A2"));
    const TransmitRecord b = ClassicRecord(0x124, 1, Hex("B1"));
    const TransmitRecord c = ClassicRecord(0x125, 3, Hex("C1 C2 C3"));
    const TransmitRecord empty = ClassicRecord(0x126, 0, {});
    // The lead bytes 80 and C1 steer the joining and are not sent. The message is the id 05, the
    // seven bytes after 80, the three after C1, and two closing bytes, 87 00, that neither record
    // holds.
    const TransmitRecord first = ClassicRecord(0x05, 8, Hex("80 10 00 01 00 02 04 00"));
    const TransmitRecord last = ClassicRecord(0x05, 4, Hex("C1 0A 01 02"));
    // Differs from the good last segment only in its lead byte, C3 for C1, which is enough to have
    // it rejected.
    const TransmitRecord bad_last = ClassicRecord(0x05, 4, Hex("C3 0A 01 02"));
    // In the per-record settings row, a goes out as is, b gets its id 0x124 in front as 01 24, and
    // c meets mode 0 and fails: two sent, three settings calls. In the rejected segment row, the
    // first segment counts as sent though nothing was written, and the last record is not looked
    // at.
    const ClassicRow rows[] = {
        {"all sent, one write each", {transparent}, {a, b, c}, kNoFailure, 3,
         {Hex("A1 A2"), Hex("B1"), Hex("C1 C2 C3")}, 3},
        {"second write fails", {transparent}, {a, b, c}, 1, 1, {Hex("A1 A2"), Hex("B1")}, 2},
        {"first write fails", {transparent}, {a, b, c}, 0, 0, {Hex("A1 A2")}, 1},
        {"empty strings count without a write", {transparent}, {empty, a, empty}, kNoFailure, 3, {Hex("A1 A2")}, 3},
        {"no mode: the first record fails", {ForwardConfig(0)}, {a, b}, kNoFailure, 0, {}, 1},
        {"settings are taken per record", {transparent, ForwardConfig(2, 2, 0), ForwardConfig(0)}, {a, b, c},
         kNoFailure, 2, {Hex("A1 A2"), Hex("01 24 B1")}, 3},
        {"modbus message in one call", {modbus}, {first, last}, kNoFailure, 2,
         {Hex("05 10 00 01 00 02 04 00 0A 01 02 87 00")}, 2},
        {"rejected segment ends the call", {modbus}, {first, bad_last, last}, kNoFailure, 1, {}, 2},
        {"no records", {transparent}, {}, kNoFailure, 0, {}, 0},
    };
    for (const ClassicRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSink sink(row.configs, row.failing_write);
        // A fresh list per row, so a message left unfinished by one row cannot join the segments
        // of the next.
        SegmentList<TransmitRecord> segments;
        EXPECT_EQ(TransmitRecords(row.records.data(), static_cast<uint32_t>(row.records.size()), segments, sink),
                  row.sent);
        EXPECT_EQ(sink.writes(), row.writes);
        EXPECT_EQ(sink.settings_calls(), row.settings_calls);
    }
}

TEST(TransmitLoopTest, RejectedSegmentCanBeSentInALaterCall) {
    FakeSink sink({ForwardConfig(4)}, kNoFailure);
    // Shared by both calls: the 80 segment taken in the first is still held after the C3 one is
    // rejected, so the second call needs only the C1 segment to complete the message.
    SegmentList<TransmitRecord> segments;
    const TransmitRecord first_call[] = {ClassicRecord(0x05, 8, Hex("80 10 00 01 00 02 04 00")),
                                         ClassicRecord(0x05, 4, Hex("C3 0A 01 02"))};
    const TransmitRecord second_call[] = {ClassicRecord(0x05, 4, Hex("C1 0A 01 02"))};
    EXPECT_EQ(TransmitRecords(first_call, 2, segments, sink), 1u);
    EXPECT_EQ(TransmitRecords(second_call, 1, segments, sink), 1u);
    EXPECT_EQ(sink.writes(), std::vector<Bytes>{Hex("05 10 00 01 00 02 04 00 0A 01 02 87 00")});
}

struct FdRow {
    const char* name;
    std::vector<ConverterConfig> configs;
    std::vector<FdTransmitRecord> records;
    size_t failing_write;
    uint32_t sent;
    std::vector<Bytes> writes;
};

TEST(TransmitLoopTest, FdRecords) {
    const ConverterConfig format = ForwardConfig(3);
    const FdTransmitRecord wide = FdRecord(0x7FF, 20, 1, Sequence(1, 20));
    // 69 bytes: a lead byte, the id 0x7FF in four bytes with the highest first, then the 20 data
    // bytes padded with 44 zeros to 64.
    const Bytes wide_bytes = test::Join({Hex("3B 00 00 07 FF"), Sequence(1, 20), Bytes(44, 0)});
    const FdTransmitRecord none = FdRecord(0x100, 0, 0, {});
    const FdRow rows[] = {
        {"format conversion", {format}, {wide, wide}, kNoFailure, 2, {wide_bytes, wide_bytes}},
        {"second write fails", {format}, {wide, wide, wide}, 1, 1, {wide_bytes, wide_bytes}},
        {"empty string counts without a write", {ForwardConfig(1)}, {none, none}, kNoFailure, 2, {}},
        {"mode 5", {ForwardConfig(5)}, {wide}, kNoFailure, 0, {}},
        {"modbus segments then message", {ForwardConfig(4)},
         {FdRecord(0x05, 8, 0, Hex("80 10 00 01 00 02 04 00")), FdRecord(0x05, 4, 0, Hex("C1 0A 01 02"))},
         kNoFailure, 2, {Hex("05 10 00 01 00 02 04 00 0A 01 02 87 00")}},
    };
    for (const FdRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSink sink(row.configs, row.failing_write);
        SegmentList<FdTransmitRecord> segments;
        EXPECT_EQ(TransmitRecords(row.records.data(), static_cast<uint32_t>(row.records.size()), segments, sink),
                  row.sent);
        EXPECT_EQ(sink.writes(), row.writes);
    }
}

}  // namespace
}  // namespace taverlin
