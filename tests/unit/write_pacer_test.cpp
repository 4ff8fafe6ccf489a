#include "channel/write_pacer.h"

#include <gtest/gtest.h>

#include <string>

namespace taverlin {
namespace {

constexpr int64_t kFrequency = 1000000;  // a microsecond counter
constexpr int64_t kMs = kFrequency / 1000;
constexpr int64_t kStart = 5 * kMs;

struct PaceCase {
    const char* name;
    uint32_t gap_ms;
    int64_t write_took;        // counts from the write's start to its return
    uint64_t line_ns;          // the bytes' own time on the line
    int64_t since_start;       // counts from the write's start to now
    uint32_t expected_pause_us;
};

class WritePacerTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(WritePacerTest, PauseKeepsTheLineSilentForTheGap) {
    const PaceCase& c = GetParam();
    WritePacer pacer(kFrequency);
    pacer.Wrote(kStart, kStart + c.write_took, c.line_ns);
    EXPECT_EQ(pacer.PauseBeforeWrite(kStart + c.since_start, c.gap_ms), c.expected_pause_us);
}

// 13 bytes at 115200 8N1 take 1128473 ns: a write that returns at once (a
// pseudo-terminal) still leaves the line busy for that long.
INSTANTIATE_TEST_SUITE_P(
    Table, WritePacerTest,
    ::testing::Values(PaceCase{"back to back", 10, 0, 0, 0, 11000},
                      PaceCase{"4 ms after a write that drained at once", 10, 0, 0, 4 * kMs, 7000},
                      PaceCase{"the gap and its margin", 10, 0, 0, 11 * kMs, 0},
                      PaceCase{"the gap alone is not enough", 10, 0, 0, 10 * kMs, 1000},
                      PaceCase{"part of a ms is kept to the microsecond", 2, 0, 0, 300, 2700},
                      PaceCase{"record still on the line", 2, 0, 1128473, 0, 4129},
                      PaceCase{"record left the line, gap not over", 2, 0, 1128473, 2 * kMs, 2129},
                      PaceCase{"record's time, the gap and the margin over", 2, 0, 1128473, 4129, 0},
                      PaceCase{"short by one count", 2, 0, 1128473, 4128, 1},
                      PaceCase{"completion later than the bytes' time", 2, 5 * kMs, 1128473, 5 * kMs, 3000},
                      PaceCase{"bytes' time later than completion", 2, kMs, 3 * kMs * 1000, kMs, 5000},
                      PaceCase{"gap 0 never pauses", 0, 0, 1128473, 0, 0},
                      PaceCase{"counter went back", 3, 0, 1128473, -kMs, 3000}),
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
    pacer.Wrote(100 * kMs, 100 * kMs, 0);
    EXPECT_EQ(pacer.PauseBeforeWrite(100 * kMs, 20), 21000u);
    pacer.Restart();
    EXPECT_EQ(pacer.PauseBeforeWrite(100 * kMs, 20), 0u);
}

TEST(WritePacer, TheLineNeverFreesEarlierThanAPreviousWriteLeftIt) {
    WritePacer pacer(kFrequency);
    pacer.Wrote(0, 0, 10 * kMs * 1000);  // a long write: busy until 10 ms
    pacer.Wrote(kMs, kMs, 0);            // a short one queued behind it
    EXPECT_EQ(pacer.PauseBeforeWrite(kMs, 2), 12000u);
    pacer.Drained(20 * kMs);  // the port reports the bytes out later still
    EXPECT_EQ(pacer.PauseBeforeWrite(20 * kMs, 2), 3000u);
}

// A performance counter far finer than a microsecond (10 MHz, as Windows
// gives) still never shortens the gap: the pause rounds up.
TEST(WritePacer, AFineCounterRoundsThePauseUp) {
    constexpr int64_t kTenMegahertz = 10000000;
    WritePacer pacer(kTenMegahertz);
    pacer.Wrote(0, 0, 0);
    EXPECT_EQ(pacer.PauseBeforeWrite(kTenMegahertz / 1000 + 1, 2), 2000u);  // 1.0001 ms in: 1999.9 us left
}

}  // namespace
}  // namespace taverlin
