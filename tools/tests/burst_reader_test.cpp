/*
 * Feeds BurstReader bytes at hand-written times and checks where it cuts them into bursts. No
 * clock is involved: Add and Take are told the time, so the rows can sit exactly on the edge of
 * the gap. All arrivals of a row go in before the first Take.
 */
#include "sim/burst_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace taverlin::sim {
namespace {

struct Arrival {
    int64_t at;
    std::vector<uint8_t> bytes;
};

struct BurstRow {
    const char* name;
    int64_t gap;
    std::vector<Arrival> arrivals;
    int64_t take_at;
    std::vector<std::vector<uint8_t>> bursts;  // what Take gives at take_at, in order
    size_t joins;                              // arrivals that joined a pending burst
};

void PrintTo(const BurstRow& row, std::ostream* out) { *out << row.name; }

class BurstReaderTable : public testing::TestWithParam<BurstRow> {};

TEST_P(BurstReaderTable, CutsAtSilence) {
    const BurstRow& row = GetParam();
    BurstReader reader(row.gap);
    size_t joins = 0;
    for (const Arrival& arrival : row.arrivals)
        if (reader.Add(arrival.bytes.data(), arrival.bytes.size(), arrival.at)) ++joins;
    std::vector<std::vector<uint8_t>> got;
    std::vector<uint8_t> burst;
    while (reader.Take(row.take_at, burst)) got.push_back(burst);
    EXPECT_EQ(got, row.bursts);
    EXPECT_EQ(joins, row.joins);
}

// The silence must be longer than the gap: with the last byte at 400 and a gap of 1000, 1400 is
// too early and 1401 gives the burst. The gap runs from the previous arrival, so 1001 after 0
// starts a new burst and 1200 joins it.
INSTANTIATE_TEST_SUITE_P(
    Rows, BurstReaderTable,
    testing::Values(
        BurstRow{"within_gap_joins", 1000, {{0, {1, 2}}, {400, {3}}}, 1401, {{1, 2, 3}}, 1},
        BurstRow{"gap_not_yet_passed", 1000, {{0, {1, 2}}, {400, {3}}}, 1400, {}, 1},
        BurstRow{"silence_splits", 1000, {{0, {1}}, {1500, {2}}}, 2501, {{1}, {2}}, 0},
        BurstRow{"late_take_still_splits", 1000, {{0, {1}}, {1001, {2}}, {1200, {3}}}, 9000, {{1}, {2, 3}}, 1},
        BurstRow{"second_burst_pending", 1000, {{0, {1}}, {1500, {2}}}, 2000, {{1}}, 0},
        BurstRow{"nothing_added_joins_nothing", 1000, {{0, {1}}, {10, {}}}, 5000, {{1}}, 0},
        BurstRow{"nothing", 1000, {}, 5000, {}, 0}),
    [](const testing::TestParamInfo<BurstRow>& info) { return info.param.name; });

// The byte at 100 sets the deadline to 1100; the byte at 600 joins that burst and moves it to
// 1600. With nothing pending it is -1.
TEST(BurstReader, DeadlineFollowsTheOldestBurst) {
    BurstReader reader(1000);
    EXPECT_EQ(reader.Deadline(), -1);
    const uint8_t byte = 7;
    reader.Add(&byte, 1, 100);
    EXPECT_EQ(reader.Deadline(), 1100);
    reader.Add(&byte, 1, 600);
    EXPECT_EQ(reader.Deadline(), 1600);
}

}  // namespace
}  // namespace taverlin::sim
