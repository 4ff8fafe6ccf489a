// Many threads at once, as applications drive the library: several devices
// each from threads of their own, and on one device a transmitting, a
// receiving and a counting-and-configuring thread together. Every frame
// must still arrive exactly once and in order; the sanitizer builds run
// these to find races.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/duplex_stream.h"
#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

struct DeviceRun {
    bool started = true;
    uint32_t cycles = 0;
    test::DuplexResult last;
    uint32_t faults = 0;
    std::string first_fault;
};

TEST(ConcurrencyStress, SeveralDevicesFromSeveralThreads) {
    constexpr size_t kDevices = 4;
    constexpr uint32_t kCycles = 3;
    // Lines are made before any thread runs: making one names it in the
    // environment, which other threads read when they open a port.
    std::vector<std::unique_ptr<test::LinePeer>> peers;
    for (size_t i = 0; i < kDevices; ++i) {
        std::string why_not;
        peers.push_back(test::LinePeer::Create(&why_not));
        if (!peers.back()) GTEST_SKIP() << why_not;
    }
    test::DuplexPlan plan;
    plan.transmit_frames = 150;
    plan.receive_frames = 300;

    std::vector<DeviceRun> runs(kDevices);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kDevices; ++i) {
        threads.emplace_back([&, i] {
            DeviceRun& run = runs[i];
            for (uint32_t cycle = 0; cycle < kCycles; ++cycle) {
                const uint32_t handle = test::StartNumbered(*peers[i]);
                if (handle == 0) {
                    run.started = false;
                    return;
                }
                run.last = test::RunDuplex(handle, *peers[i], plan);
                if (run.faults == 0) run.first_fault = run.last.first_fault;
                run.faults += run.last.faults;
                VELA_CloseDevice(handle);
                ++run.cycles;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (size_t i = 0; i < kDevices; ++i) {
        SCOPED_TRACE("device " + std::to_string(peers[i]->DeviceIndex()));
        EXPECT_TRUE(runs[i].started);
        EXPECT_EQ(runs[i].cycles, kCycles);
        EXPECT_EQ(runs[i].faults, 0u) << runs[i].first_fault;
        EXPECT_EQ(runs[i].last.line_frames, plan.transmit_frames);
        EXPECT_EQ(runs[i].last.received, plan.receive_frames);
    }
}

// While one thread transmits and another receives, a third counts both
// queues and loads the configuration again and again. The counts never
// exceed what was sent, the loads all succeed and the frames are unharmed.
TEST(ConcurrencyStress, OneDeviceTransmitReceiveCountAndConfigure) {
    std::string why_not;
    std::unique_ptr<test::LinePeer> peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    const uint32_t handle = test::StartNumbered(*peer);
    ASSERT_NE(handle, 0u);
    const uint32_t index = peer->DeviceIndex();

    test::DuplexPlan plan;
    plan.transmit_frames = 500;
    plan.receive_frames = 1500;
    const std::string config = test::LineConfig(3, 0, 2);
    uint32_t highest_count = 0;
    uint32_t fd_frames = 0;
    uint32_t failed_loads = 0;
    const auto meddle = [&] {
        highest_count = std::max(highest_count, VELA_GetReceiveNum(handle, 0));
        fd_frames += VELA_GetReceiveNum(handle, 1);
        if (test::LoadConfig(index, config) != 1) ++failed_loads;
    };
    const test::DuplexResult result = test::RunDuplex(handle, *peer, plan, meddle);
    VELA_CloseDevice(handle);

    EXPECT_EQ(result.faults, 0u) << result.first_fault;
    EXPECT_EQ(result.line_frames, plan.transmit_frames);
    EXPECT_EQ(result.received, plan.receive_frames);
    EXPECT_LE(highest_count, plan.receive_frames);
    EXPECT_EQ(fd_frames, 0u) << "classic frames were counted in the CAN FD queue";
    EXPECT_EQ(failed_loads, 0u);
    EXPECT_GT(result.meddles, 20u);
}

}  // namespace
}  // namespace taverlin
