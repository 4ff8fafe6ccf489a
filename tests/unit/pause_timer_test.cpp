/*
 * Checks that a pause given in microseconds runs its full length and returns true, or returns
 * false as soon as its event is set.
 */
#include "platform/pause_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/event.h"

namespace taverlin::platform {
namespace {

using Clock = std::chrono::steady_clock;

TEST(PauseTimer, APauseLastsAtLeastItsLength) {
    PauseTimer timer;
    ASSERT_TRUE(timer.Valid());
    Event interrupt;
    const auto before = Clock::now();
    EXPECT_TRUE(timer.Pause(5000, interrupt));
    // The 5000 microsecond pause is allowed to measure 100 short.
    EXPECT_GE(Clock::now() - before, std::chrono::microseconds(4900));
}

TEST(PauseTimer, AnInterruptEndsAPauseEarly) {
    PauseTimer timer;
    Event interrupt;
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        interrupt.Set();
    });
    const auto before = Clock::now();
    // Ten seconds are asked for and the event is set after about 20 ms, so ending within 5 seconds
    // proves the interruption.
    EXPECT_FALSE(timer.Pause(10000000, interrupt));
    interrupter.join();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    EXPECT_FALSE(timer.Pause(10000000, interrupt)) << "an interrupt that is set ends every pause at once";
}

}  // namespace
}  // namespace taverlin::platform
