/*
 * Drives CSafeThread through start, stop, restart and destruction with a worker that blocks on an
 * event until it is told to stop. Run keeps its counters in atomics, since the test thread polls
 * them while the worker changes them. The tests wait for a run to be counted before they stop it,
 * so each Stop meets a worker already inside Run.
 */
#include "channel/safe_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/event.h"

namespace taverlin {
namespace {

// Work that runs until its stop signal, optionally lingering after it.
class FakeWorker : public CSafeThread {
public:
    // Shutdown has to run here: by the time the base destructor runs, stop_ and the counters that
    // Run uses are gone, and so is the SetStopSignal override.
    ~FakeWorker() override { Shutdown(); }

    std::atomic<int> runs{0};
    std::atomic<int> running{0};
    std::atomic<int> most_running_at_once{0};
    std::atomic<uint32_t> linger_ms{0};

protected:
    uint32_t Run() override {
        ++runs;
        const int now = ++running;
        if (now > most_running_at_once) most_running_at_once = now;
        stop_.Wait(platform::kWaitForever);
        if (linger_ms) platform::SleepMs(linger_ms);
        // Lowered only after the linger, so a thread still sleeping past its stop signal makes an
        // overlapping Run see 2.
        --running;
        return 0;
    }
    void SetStopSignal(bool raised) override {
        if (raised) {
            stop_.Set();
        } else {
            stop_.Reset();
        }
    }

private:
    platform::Event stop_;
};

// Gives up after five seconds, so a condition that stays false fails the test instead of hanging
// it.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform::SleepMs(1);
    }
    return true;
}

TEST(SafeThread, StartRunsOnceAndStopEndsItWithinTheGrace) {
    FakeWorker worker;
    EXPECT_EQ(worker.Stop(), 0) << "nothing to stop yet";
    worker.Start();
    EXPECT_EQ(worker.state(), CSafeThread::kRunning);
    EXPECT_NE(worker.thread_id(), 0u);
    worker.Start();  // already running: nothing happens
    ASSERT_TRUE(WaitUntil([&] { return worker.runs == 1; }));
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_EQ(worker.state(), CSafeThread::kNoThread);
    EXPECT_EQ(worker.thread_id(), 0u);
    EXPECT_EQ(worker.runs, 1);
}

TEST(SafeThread, RepeatedStartStopCyclesLeaveOneThreadAtATime) {
    FakeWorker worker;
    for (int cycle = 0; cycle < 20; ++cycle) {
        worker.Start();
        worker.Start();
        ASSERT_TRUE(WaitUntil([&] { return worker.runs == cycle + 1; }));
        ASSERT_EQ(worker.Stop(), 1);
    }
    EXPECT_EQ(worker.most_running_at_once, 1);
}

// A thread that outlives the grace is given up by Stop, but the next Start
// waits for it, so two never run at once.
TEST(SafeThread, StartAfterAGivenUpThreadWaitsForIt) {
    FakeWorker worker;
    worker.linger_ms = 300;
    worker.Start();
    ASSERT_TRUE(WaitUntil([&] { return worker.runs == 1; }));
    // The 300 ms linger outlasts the grace, hence 0, yet the state already reads kNoThread while
    // the old thread sleeps.
    EXPECT_EQ(worker.Stop(), 0);
    EXPECT_EQ(worker.state(), CSafeThread::kNoThread);
    worker.linger_ms = 0;
    worker.Start();
    ASSERT_TRUE(WaitUntil([&] { return worker.runs == 2; }));
    EXPECT_EQ(worker.most_running_at_once, 1);
    EXPECT_EQ(worker.Stop(), 1);
}

TEST(SafeThread, DestructionEndsARunningThread) {
    auto worker = std::make_unique<FakeWorker>();
    worker->Start();
    ASSERT_TRUE(WaitUntil([&] { return worker->runs == 1; }));
    worker.reset();  // must not hang or crash
    SUCCEED();
}

}  // namespace
}  // namespace taverlin
