// Which pause the Windows build uses: the high-resolution waitable timer
// whenever the system offers one, and pauses that keep their length well
// below the default scheduler tick of some 15.6 ms.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "platform/event.h"
#include "platform/pause_timer.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace taverlin::platform {
namespace {

bool SystemOffersHighResolutionTimer() {
    const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer == nullptr) return false;
    CloseHandle(timer);
    return true;
}

TEST(PausePath, TheHighResolutionTimerIsUsedWhereItIsOffered) {
    const PauseTimer timer;
    const bool offered = SystemOffersHighResolutionTimer();
    EXPECT_EQ(timer.path(), offered ? PausePath::kHighResolutionTimer : PausePath::kCoarseWaitThenYield);
    std::printf("pause path: %s\n", offered ? "high-resolution waitable timer" : "coarse wait, then yield");
}

TEST(PausePath, TwoMillisecondPausesStayFarBelowASchedulerTick) {
    PauseTimer timer;
    Event interrupt;
    constexpr int kPauses = 50;
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < kPauses; ++i) ASSERT_TRUE(timer.Pause(2000, interrupt));
    const auto each = (std::chrono::steady_clock::now() - before) / kPauses;
    EXPECT_GE(each, std::chrono::microseconds(1900));
    // Generous against a loaded machine, yet well below a 15.6 ms tick.
    EXPECT_LT(each, std::chrono::milliseconds(8));
}

}  // namespace
}  // namespace taverlin::platform
