/*
 * Feeds a burst queue hand-picked times instead of a clock, and gives the replay parser its logs
 * as literal text, so timing rules are checked without waiting. A burst leaves through Pop, and
 * the time then handed to Written decides when the next is due. A log becomes entries whose
 * offsets are microseconds from its first frame, or an error that names a line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/burst_pacer.h"
#include "sim/replay_schedule.h"
#include "test_frames.h"

namespace taverlin::sim {
namespace {

// The pause counts from Written, not from Pop: with the first burst taken at 100 and written at
// 300, the next is due at 300 + 5000 = 5300, and 5299 is still too early. An empty queue answers
// -1.
TEST(BurstPacer, KeepsThePauseBetweenBursts) {
    BurstPacer pacer(5000);
    EXPECT_EQ(pacer.NextDue(), -1);
    pacer.Push({1});
    pacer.Push({2});
    std::vector<uint8_t> burst;
    EXPECT_EQ(pacer.NextDue(), 0);
    ASSERT_TRUE(pacer.Pop(100, burst));
    EXPECT_EQ(burst, std::vector<uint8_t>{1});
    pacer.Written(300);
    EXPECT_EQ(pacer.NextDue(), 5300);
    EXPECT_FALSE(pacer.Pop(5299, burst));
    ASSERT_TRUE(pacer.Pop(5300, burst));
    EXPECT_EQ(burst, std::vector<uint8_t>{2});
    EXPECT_TRUE(pacer.Idle());
}

struct ReplayRow {
    const char* name;
    const char* text;
    bool ok;
    std::vector<int64_t> offsets;
    const char* error;
};

void PrintTo(const ReplayRow& row, std::ostream* out) { *out << row.name; }

class ReplayTable : public testing::TestWithParam<ReplayRow> {};

TEST_P(ReplayTable, Parse) {
    const ReplayRow& row = GetParam();
    std::vector<ReplayEntry> entries;
    std::string error;
    ASSERT_EQ(ParseReplay(row.text, entries, error), row.ok) << error;
    if (!row.ok) {
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
        return;
    }
    std::vector<int64_t> offsets;
    for (const ReplayEntry& entry : entries) offsets.push_back(entry.offset_us);
    EXPECT_EQ(offsets, row.offsets);
}

// An offset never falls below the one before it: stamps 9, 10 and 8 give 0, 1000000 and 1000000,
// so the late frame goes out right behind its predecessor. An empty log is valid and has no
// entries.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplayTable,
    testing::Values(ReplayRow{"offsets", "(100.000000) can0 123#11\n(100.250000) can0 456##1AABB\n", true, {0, 250000}, ""},
                    ReplayRow{"blank_lines_and_crlf", "\n(5.000001) can0 123#11\r\n\r\n(5.000003) x 123#\r\n", true,
                              {0, 2}, ""},
                    ReplayRow{"backwards_time_sent_at_once", "(9.000000) a 123#\n(10.000000) a 123#\n(8.000000) a 123#\n",
                              true, {0, 1000000, 1000000}, ""},
                    ReplayRow{"empty", "", true, {}, ""},
                    ReplayRow{"bad_frame_names_its_line", "(1.000000) a 123#11\n(2.000000) a 123#1\n", false, {}, "line 2"},
                    ReplayRow{"not_a_log", "123#11\n", false, {}, "line 1"}),
    [](const auto& info) { return info.param.name; });

TEST(Replay, FramesKeepTheirContent) {
    std::vector<ReplayEntry> entries;
    std::string error;
    ASSERT_TRUE(ParseReplay("(1.000000) can0 456##1AABB\n", entries, error));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].frame, tools::Fd(0x456, 1, {0xAA, 0xBB}));
}

TEST(Replay, MissingFile) {
    std::vector<ReplayEntry> entries;
    std::string error;
    EXPECT_FALSE(LoadReplay("/nonexistent/replay.log", entries, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace taverlin::sim
