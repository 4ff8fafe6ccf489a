#include "channel/write_pacer.h"

#include <gtest/gtest.h>

namespace taverlin {
namespace {

constexpr int64_t kFrequency = 1000000;  // a microsecond counter
constexpr int64_t kMs = kFrequency / 1000;

struct PaceCase {
    const char* name;
    uint32_t gap_ms;
    int64_t since_last_write;  // counts between the previous write's end and now
    uint32_t expected_pause_ms;
};

class WritePacerTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(WritePacerTest, PauseKeepsTheGap) {
    const PaceCase& c = GetParam();
    WritePacer pacer(kFrequency);
    pacer.WriteEnded(5 * kMs);
    EXPECT_EQ(pacer.PauseBeforeWrite(5 * kMs + c.since_last_write, c.gap_ms), c.expected_pause_ms)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WritePacerTest,
    ::testing::Values(PaceCase{"back to back", 10, 0, 10}, PaceCase{"4 ms apart", 10, 4 * kMs, 6},
                      PaceCase{"12 ms apart", 10, 12 * kMs, 0},
                      PaceCase{"exactly the gap", 10, 10 * kMs, 0},
                      PaceCase{"part of a ms rounds up", 2, 300, 2},
                      PaceCase{"gap 0 never pauses", 0, 0, 0},
                      PaceCase{"counter went back", 3, -kMs, 3}),
    [](const ::testing::TestParamInfo<PaceCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(WritePacer, FirstWriteAfterRestartNeverPauses) {
    WritePacer pacer(kFrequency);
    EXPECT_EQ(pacer.PauseBeforeWrite(0, 20), 0u);
    pacer.WriteEnded(100 * kMs);
    EXPECT_EQ(pacer.PauseBeforeWrite(100 * kMs, 20), 20u);
    pacer.Restart();
    EXPECT_EQ(pacer.PauseBeforeWrite(100 * kMs, 20), 0u);
}

}  // namespace
}  // namespace taverlin
