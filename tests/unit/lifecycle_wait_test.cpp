// Waits that a lifecycle call must end, and starts that must leave the
// device in a state of its own: stopped or started, never between.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "api/device_table.h"
#include "channel/device_channel.h"
#include "support/line_device_test.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using Clock = std::chrono::steady_clock;

uint32_t Handle(uint32_t index) { return (test::kDeviceType << 16) | (index << 8); }

// Receives without limit on `handle` on a thread of its own; the result, or
// nothing when it is still waiting after `limit`.
std::future<uint32_t> ReceiveForever(uint32_t handle, bool fd) {
    return std::async(std::launch::async, [handle, fd] {
        if (fd) {
            FdReceiveRecord record{};
            return VELA_ReceiveFD(handle, &record, 1, -1);
        }
        ReceiveRecord record{};
        return VELA_Receive(handle, &record, 1, -1);
    });
}

struct EndRow {
    const char* name;
    bool fd;
    uint32_t (*end)(uint32_t handle);
};

const EndRow kEnds[] = {
    {"close ends a classic receive", false, [](uint32_t h) { return VELA_CloseDevice(h); }},
    {"close ends a CAN FD receive", true, [](uint32_t h) { return VELA_CloseDevice(h); }},
    {"reset ends a classic receive", false, [](uint32_t h) { return VELA_ResetCAN(h); }},
    {"reset ends a CAN FD receive", true, [](uint32_t h) { return VELA_ResetCAN(h); }},
};

// A receiver that began on a device never opened waits for an open, and a
// close or reset meanwhile ends that wait as it ends every other.
TEST(LifecycleWait, ACloseOrResetEndsAReceiveThatBeganOnAClosedDevice) {
    constexpr uint32_t kIndex = 27;  // never opened in this program
    for (const EndRow& row : kEnds) {
        std::future<uint32_t> receiver = ReceiveForever(Handle(kIndex), row.fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(row.end(Handle(kIndex)), 1u) << row.name;
        ASSERT_EQ(receiver.wait_for(std::chrono::seconds(5)), std::future_status::ready) << row.name;
        EXPECT_EQ(receiver.get(), 0u) << row.name;
    }
}

class StartedDevice : public test::LineDeviceTest {
protected:
    void Start() {
        handle_ = test::StartNumbered(*peer_);
        ASSERT_NE(handle_, 0u);
    }
};

// A start that the port refuses (characters of 3 data bits) leaves
// the device stopped, with no worker left on a closed port, and a start with
// good settings works again.
TEST_F(StartedDevice, AStartThePortRefusesLeavesTheDeviceStopped) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(test::LoadConfig(index_, "[UART]\r\ndatabit=3\r\n[CAN]\r\n[FORWARD]\r\nmode=3\r\n"), 1u);
    EXPECT_EQ(VELA_StartCAN(handle_), 0u);
    EXPECT_EQ(GetDeviceChannel(index_)->worker_state(), CSafeThread::kNoThread);
    ASSERT_EQ(test::LoadConfig(index_, test::LineConfig(3, 0, 2)), 1u);
    ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    ASSERT_TRUE(peer_->Write(test::NumberedBurst(7, 1)));
    const std::vector<ReceiveRecord> records = test::ReceiveClassic(handle_, 1);
    ASSERT_EQ(records.size(), 1u);
    uint32_t n = 0;
    EXPECT_TRUE(test::NumberOf(records[0].frame, n));
    EXPECT_EQ(n, 7u);
}

}  // namespace
}  // namespace taverlin
