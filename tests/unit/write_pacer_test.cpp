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
    int64_t write_took;        // counts from the driver holding the bytes to the write's return
    uint64_t line_ns;          // the bytes' own time on the line
    int64_t since_start;       // counts from the driver holding the bytes to now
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

// A line on a fake counter whose write can be held up: the thread is
// preempted for `held_up` counts before the driver takes the bytes, and
// returns `returns_after` counts after that.
class HeldUpLine : public PacedLine {
public:
    int64_t now = 0;
    int64_t held_up = 0;
    int64_t returns_after = 0;
    uint32_t accepts = UINT32_MAX;  // bytes the driver takes

    int64_t Now() override { return now; }
    bool Write(const uint8_t*, uint32_t length, uint32_t& written, int64_t& handed_on) override {
        now += held_up;
        written = length < accepts ? length : accepts;
        if (written > 0) handed_on = now;
        now += returns_after;
        return written == length;
    }
};

struct HeldUpCase {
    const char* name;
    int64_t clock_read_to_write;  // how long the writer is held up before the driver has the bytes
    int64_t write_to_return;
    uint32_t accepts;
    uint32_t expected_pause_us;  // asked for right after the write returns
};

class WritePacerHeldUpTest : public ::testing::TestWithParam<HeldUpCase> {};

// 13 bytes at 115200 8N1 take 1128473 ns, 1129 us rounded up; gap 2 ms and
// the 1 ms margin. However late the bytes reach the driver, the pause
// counts from there.
TEST_P(WritePacerHeldUpTest, TheGapCountsFromWhenTheBytesLeftNotFromBeforeTheWrite) {
    const HeldUpCase& c = GetParam();
    HeldUpLine line;
    line.now = kStart;
    line.held_up = c.clock_read_to_write;
    line.returns_after = c.write_to_return;
    line.accepts = c.accepts;
    WritePacer pacer(kFrequency);
    const uint8_t bytes[13] = {};
    uint32_t written = 0;
    EXPECT_EQ(pacer.Write(line, bytes, sizeof bytes, written, 115200, 10), c.accepts >= sizeof bytes);
    EXPECT_EQ(pacer.PauseBeforeWrite(line.now, 2), c.expected_pause_us);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WritePacerHeldUpTest,
    ::testing::Values(HeldUpCase{"not held up", 0, 0, 13, 4129},
                      HeldUpCase{"held up 5 ms before the write", 5 * kMs, 0, 13, 4129},
                      HeldUpCase{"held up longer than the gap", 40 * kMs, 0, 13, 4129},
                      HeldUpCase{"held up after the write", 0, kMs, 13, 3129},
                      HeldUpCase{"held up on both sides", 7 * kMs, kMs, 13, 3129},
                      HeldUpCase{"half the bytes taken", 5 * kMs, 0, 6, 3521},
                      HeldUpCase{"no byte taken: the gap from the return", 5 * kMs, 0, 0, 3000}),
    [](const ::testing::TestParamInfo<HeldUpCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace taverlin
