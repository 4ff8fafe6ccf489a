/*
 * Checks the clock that stamps received data in microseconds since a base counter value. The
 * conversion is tested with fixed numbers first, then clocks on the real counter are compared
 * across a sleep and with a shifted base. Without a counter frequency the clock uses the
 * millisecond tick instead. Tests that need the real counter skip themselves where there is none.
 */
#include "receive/receive_clock.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace taverlin {
namespace {

// The result is (now - base) * 1000000 / frequency, rounded down: 12345678 counts at 10 MHz give
// 1234567. From kMax - 4 to kMin + 5 is 10 counts across the wrap, one second at 10 Hz, while a
// counter behind its base gives 0 instead of a huge value.
TEST(ReceiveClockTest, TimestampFromCounter) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const struct {
        const char* name;
        int64_t now;
        int64_t base;
        int64_t frequency;
        uint64_t expected;
    } rows[] = {
        {"one second at 1 kHz", 1500, 500, 1000, 1000000},
        {"at the base", 777, 777, 1000, 0},
        {"a third truncated", 1, 0, 3, 333333},
        {"two thirds truncated", 2, 0, 3, 666666},
        {"10 MHz counter", 12345679, 1, 10000000, 1234567},
        {"nanosecond counter, one hour", 3600000000000 + 42, 42, 1000000000, 3600000000},
        {"nanosecond counter, one count", 1001, 1000, 1000000000, 0},
        {"negative counter values", -100, -1000100, 1000000, 1000000},
        {"difference across the signed wrap", kMin + 5, kMax - 4, 10, 1000000},
        {"counter behind its base", 100, 200, 1000, 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TimestampFromCounter(row.now, row.base, row.frequency), row.expected) << row.name;
    }
}

TEST(ReceiveClockTest, CountsFromItsBase) {
    int64_t base = 0;
    const int64_t frequency = platform::CounterFrequency();
    if (frequency == 0 || !platform::ReadCounter(base)) GTEST_SKIP() << "no high-resolution counter";
    const ReceiveClock clock(frequency, base);
    const uint64_t first = clock.Now();
    platform::SleepMs(20);
    const uint64_t second = clock.Now();
    EXPECT_LT(first, 5000000u);  // within seconds of its base
    // The lower bound leaves 5 ms of slack under the 20 ms sleep, and the wide upper one allows
    // for a busy machine.
    EXPECT_GE(second - first, 15000u);
    EXPECT_LT(second - first, 5000000u);
}

TEST(ReceiveClockTest, BaseIsTakenAtConstruction) {
    const ReceiveClock clock;
    const uint64_t first = clock.Now();
    const uint64_t second = clock.Now();
    EXPECT_LT(first, 5000000u);
    EXPECT_LE(first, second);
}

TEST(ReceiveClockTest, EarlierBaseGivesLargerTimestamps) {
    int64_t base = 0;
    const int64_t frequency = platform::CounterFrequency();
    if (frequency == 0 || !platform::ReadCounter(base)) GTEST_SKIP() << "no high-resolution counter";
    // A base ten seconds back puts the timestamps ten seconds on.
    const ReceiveClock clock(frequency, base - 10 * frequency);
    // Ten seconds of offset are 10000000 microseconds; the 5 seconds above that allow for a slow
    // run.
    const uint64_t now = clock.Now();
    EXPECT_GE(now, 10000000u);
    EXPECT_LT(now, 15000000u);
}

TEST(ReceiveClockTest, WithoutFrequencyFallsBackToTheTick) {
    const ReceiveClock clock(0, 0);
    // Two tick readings bracket the clock's own, so it must lie between them, and as whole
    // milliseconds times 1000 it leaves no remainder.
    const uint64_t before = uint64_t{platform::TickCountMs()} * 1000u;
    const uint64_t now = clock.Now();
    const uint64_t after = uint64_t{platform::TickCountMs()} * 1000u;
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_EQ(now % 1000u, 0u);
}

}  // namespace
}  // namespace taverlin
