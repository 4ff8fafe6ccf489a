// The counters as the exports hand them out: the fixed record of the first
// release, and the growing record cut to the size its caller was built with.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/counters_record.h"

namespace taverlin {
namespace {

// Every field a value of its own, so that a field copied from the wrong
// place shows.
ChannelCountersRecord Snapshot() {
    ChannelCountersRecord snapshot{};
    snapshot.size = sizeof snapshot;
    snapshot.reserved = 0x0BADF00Du;  // never handed out
    snapshot.bytes_read = 0x1111111111111111u;
    snapshot.bytes_written = 0x2222222222222222u;
    snapshot.records_decoded = 0x3333333333333333u;
    snapshot.bytes_given_up = 0x4444444444444444u;
    snapshot.frames_not_carried = 0x5555555555555555u;
    snapshot.write_timeouts = 0x66666666u;
    snapshot.line_lost = 1;
    snapshot.boundary_changes = 0x7777777777777777u;
    snapshot.undecided_boundaries = 0x8888888888888888u;
    snapshot.wrong_record_size = 1;
    snapshot.reserved2 = 0x0BADF00Du;
    return snapshot;
}

constexpr uint8_t kCanary = 0xA5;

struct SizeRow {
    uint32_t size;
    bool accepted;
    size_t written_to;  // bytes 4 up to here written, the rest untouched
};

TEST(CountersRecord, GrowingRecordGetsTheFieldsWithinItsSize) {
    const SizeRow rows[] = {
        {0, false, 0},   {7, false, 0},   {8, true, 8},    {15, true, 8},   {16, true, 16},
        {48, true, 48},  {51, true, 48},  {52, true, 52},  {56, true, 56},  {60, true, 56},
        {64, true, 64},  {72, true, 72},  {75, true, 72},  {79, true, 76},  {80, true, 80},
        {96, true, 80},  {0xFFFFFFFFu, true, 80},
    };
    const ChannelCountersRecord snapshot = Snapshot();
    ChannelCountersRecord expected = snapshot;
    expected.reserved = 0;
    expected.reserved2 = 0;
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(row.size);
        // A caller's buffer larger than this library's record: a newer
        // header's fields lie past it.
        std::vector<uint8_t> buffer(sizeof(ChannelCountersRecord) + 16, kCanary);
        std::memcpy(buffer.data(), &row.size, sizeof row.size);
        auto* record = reinterpret_cast<ChannelCountersRecord*>(buffer.data());
        EXPECT_EQ(CopyCounters(snapshot, record), row.accepted);
        uint32_t size_after = 0;
        std::memcpy(&size_after, buffer.data(), sizeof size_after);
        EXPECT_EQ(size_after, row.size) << "the caller's size is left as it set it";
        const auto* want = reinterpret_cast<const uint8_t*>(&expected);
        for (size_t at = 4; at < buffer.size(); ++at) {
            if (at < row.written_to)
                ASSERT_EQ(buffer[at], want[at]) << "byte " << at;
            else
                ASSERT_EQ(buffer[at], kCanary) << "byte " << at << " lies past the fields that fit";
        }
    }
    EXPECT_FALSE(CopyCounters(snapshot, nullptr));
}

TEST(CountersRecord, FixedRecordCarriesTheFirstSevenFields) {
    const ChannelCountersRecord snapshot = Snapshot();
    const FixedCountersRecord fixed = FixedCounters(snapshot);
    EXPECT_EQ(fixed.bytes_read, snapshot.bytes_read);
    EXPECT_EQ(fixed.bytes_written, snapshot.bytes_written);
    EXPECT_EQ(fixed.records_decoded, snapshot.records_decoded);
    EXPECT_EQ(fixed.bytes_given_up, snapshot.bytes_given_up);
    EXPECT_EQ(fixed.frames_not_carried, snapshot.frames_not_carried);
    EXPECT_EQ(fixed.write_timeouts, snapshot.write_timeouts);
    EXPECT_EQ(fixed.line_lost, snapshot.line_lost);
}

}  // namespace
}  // namespace taverlin
