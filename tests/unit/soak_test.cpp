// A soak: numbered frames both ways through a real line for a fixed time,
// every frame exactly once and in order, and the heap back where it was
// once the queues are drained. The suite runs a short form;
// TAVERLIN_SOAK_SECONDS=N runs it for N seconds instead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "support/duplex_stream.h"
#include "support/heap_in_use.h"
#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

constexpr int kShortSeconds = 3;
// Heap a run may leave behind: buffers that keep their largest size, none
// of it per frame.
constexpr int64_t kHeapSlack = 64 * 1024;

std::chrono::seconds SoakTime() {
    const char* text = std::getenv("TAVERLIN_SOAK_SECONDS");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return std::chrono::seconds(seconds > 0 ? seconds : kShortSeconds);
}

TEST(Soak, NumberedFramesBothWaysWithFlatMemory) {
    std::string why_not;
    std::unique_ptr<test::LinePeer> peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    const uint32_t handle = test::StartNumbered(*peer);
    ASSERT_NE(handle, 0u);

    // A first run brings every buffer on the way to its working size.
    test::DuplexPlan plan;
    plan.duration = std::chrono::milliseconds(500);
    const test::DuplexResult warm_up = test::RunDuplex(handle, *peer, plan);
    ASSERT_EQ(warm_up.faults, 0u) << warm_up.first_fault;
    const int64_t heap_before = test::HeapInUse();

    plan.duration = SoakTime();
    const test::DuplexResult soak = test::RunDuplex(handle, *peer, plan);
    EXPECT_EQ(VELA_GetReceiveNum(handle, 0), 0u);
    EXPECT_EQ(VELA_GetReceiveNum(handle, 1), 0u);
    const int64_t heap_after = test::HeapInUse();

    // The measure sees the queues: frames left waiting hold heap until
    // they are taken.
    constexpr uint32_t kWaiting = 300;
    ASSERT_TRUE(peer->Write(test::NumberedBurst(0, kWaiting)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (VELA_GetReceiveNum(handle, 0) < kWaiting && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(VELA_GetReceiveNum(handle, 0), kWaiting);
    const int64_t heap_waiting = test::HeapInUse();
    EXPECT_GE(heap_waiting - heap_after, static_cast<int64_t>(kWaiting * sizeof(ReceiveRecord)));
    EXPECT_EQ(VELA_ClearBuffer(handle), 1u);
    EXPECT_LT(test::HeapInUse() - heap_before, kHeapSlack);
    VELA_CloseDevice(handle);

    EXPECT_EQ(soak.faults, 0u) << soak.first_fault;
    EXPECT_EQ(soak.line_frames, soak.transmitted) << "frames lost on the way to the line";
    EXPECT_EQ(soak.received, soak.written) << "frames lost on the way to the application";
    EXPECT_GT(soak.line_frames, 0u);
    EXPECT_GT(soak.received, 0u);
    EXPECT_LT(heap_after - heap_before, kHeapSlack) << "the heap grew by " << heap_after - heap_before << " bytes";

    std::cout << "soak: " << soak.took.count() << " ms, " << soak.line_frames << " of " << soak.transmitted
              << " frames to the line, " << soak.received << " of " << soak.written
              << " frames received, heap change " << heap_after - heap_before << " bytes\n";
    RecordProperty("frames_to_line", std::to_string(soak.line_frames));
    RecordProperty("frames_received", std::to_string(soak.received));
    RecordProperty("milliseconds", std::to_string(soak.took.count()));
}

}  // namespace
}  // namespace taverlin
