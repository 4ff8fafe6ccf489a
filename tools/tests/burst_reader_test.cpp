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
};

void PrintTo(const BurstRow& row, std::ostream* out) { *out << row.name; }

class BurstReaderTable : public testing::TestWithParam<BurstRow> {};

TEST_P(BurstReaderTable, CutsAtSilence) {
    const BurstRow& row = GetParam();
    BurstReader reader(row.gap);
    for (const Arrival& arrival : row.arrivals) reader.Add(arrival.bytes.data(), arrival.bytes.size(), arrival.at);
    std::vector<std::vector<uint8_t>> got;
    std::vector<uint8_t> burst;
    while (reader.Take(row.take_at, burst)) got.push_back(burst);
    EXPECT_EQ(got, row.bursts);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BurstReaderTable,
    testing::Values(
        BurstRow{"within_gap_joins", 1000, {{0, {1, 2}}, {400, {3}}}, 1401, {{1, 2, 3}}},
        BurstRow{"gap_not_yet_passed", 1000, {{0, {1, 2}}, {400, {3}}}, 1400, {}},
        BurstRow{"silence_splits", 1000, {{0, {1}}, {1500, {2}}}, 2501, {{1}, {2}}},
        BurstRow{"late_take_still_splits", 1000, {{0, {1}}, {1001, {2}}, {1200, {3}}}, 9000, {{1}, {2, 3}}},
        BurstRow{"second_burst_pending", 1000, {{0, {1}}, {1500, {2}}}, 2000, {{1}}},
        BurstRow{"nothing", 1000, {}, 5000, {}}),
    [](const testing::TestParamInfo<BurstRow>& info) { return info.param.name; });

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
