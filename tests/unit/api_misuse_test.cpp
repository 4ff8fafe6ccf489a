// Every export called the wrong way, or the right way at the wrong time: in
// each state of a device (closed, open, started, reset) with null pointers,
// zero and huge counts, waits of 0 and -1 and handles of the wrong kind.
// Each call gives its defined result, or 0 where a check makes a null
// pointer harmless, and never crashes or hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/line_peer.h"
#include "support/missing_port.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using test::kDeviceType;

enum State { kClosed, kOpen, kStarted, kReset, kStateCount };
const char* const kStateNames[kStateCount] = {"closed", "open", "started", "reset"};

// Expected results that depend on the device: its handle, or that handle
// with channel byte 1.
constexpr int64_t kHandle = -1;
constexpr int64_t kHandleChannel1 = -2;
// A call not made in that state.
constexpr int64_t kNotCalled = -3;
constexpr uint32_t kHuge = 0xFFFFFFFFu;
constexpr uint32_t kForever = 0xFFFFFFFFu;  // a wait of -1

struct Device {
    uint32_t index;
    uint32_t handle;  // of channel 0, whatever the state
};

struct MisuseRow {
    const char* what;
    std::function<uint32_t(const Device&)> call;
    int64_t result[kStateCount];
    // Started state: the frames still queued afterwards (one is queued
    // before the call); -1 when the call may take it.
    int queued_after = 1;
};

uint32_t Receive(uint32_t handle, uint32_t count, uint32_t wait_ms) {
    ReceiveRecord records[4] = {};
    return VELA_Receive(handle, records, count, static_cast<int32_t>(wait_ms));
}

uint32_t Transmit(uint32_t handle, uint32_t count) {
    const TransmitRecord record = test::NumberedRecord(5);
    return VELA_Transmit(handle, &record, count);
}

uint32_t TransmitFd(uint32_t handle, uint32_t count) {
    FdTransmitRecord record{};
    record.frame.id = 0x123;
    record.frame.len = 8;
    return VELA_TransmitFD(handle, &record, count);
}

const MisuseRow kRows[] = {
    {"CloseDevice", [](const Device& d) { return VELA_CloseDevice(d.handle); }, {1, 1, 1, 1}, 0},
    {"OpenDevice again", [](const Device& d) { return VELA_OpenDevice(kDeviceType, d.index, 0); },
     {kHandle, kHandle, kHandle, kHandle}},
    {"InitCAN channel 0, null record", [](const Device& d) { return VELA_InitCAN(d.handle, 0, nullptr); },
     {0, kHandle, kHandle, kHandle}},
    {"InitCAN channel 1", [](const Device& d) { return VELA_InitCAN(d.handle, 1, nullptr); },
     {1, kHandleChannel1, kHandleChannel1, kHandleChannel1}},
    // A closed device holds index 0, whose port is missing here.
    {"StartCAN", [](const Device& d) { return VELA_StartCAN(d.handle); }, {0, 1, 1, 1}, 0},
    {"StartCAN channel 1", [](const Device& d) { return VELA_StartCAN(d.handle | 1); }, {0, 1, 1, 1}, 0},
    {"ResetCAN", [](const Device& d) { return VELA_ResetCAN(d.handle); }, {1, 1, 1, 1}, 0},
    {"ClearBuffer", [](const Device& d) { return VELA_ClearBuffer(d.handle); }, {1, 1, 1, 1}, 0},
    {"ClearBuffer channel 1", [](const Device& d) { return VELA_ClearBuffer(d.handle | 1); }, {0, 0, 0, 0}},
    {"GetDeviceInf null",
     [](const Device& d) { return VELA_GetDeviceInf(d.handle, nullptr); }, {0, 0, 0, 0}},
    {"ReadChannelErrInfo null",
     [](const Device& d) { return VELA_ReadChannelErrInfo(d.handle, nullptr); }, {0, 0, 0, 0}},
    {"ReadChannelStatus null",
     [](const Device& d) { return VELA_ReadChannelStatus(d.handle, nullptr); }, {0, 0, 0, 0}},
    {"ReadChannelStatus channel 1",
     [](const Device& d) {
         TAVERLIN_ChannelStatus status;
         return VELA_ReadChannelStatus(d.handle | 1, &status);
     },
     {1, 1, 1, 1}},
    {"ReadChannelCounters null",
     [](const Device& d) { return VELA_ReadChannelCounters(d.handle, nullptr); }, {0, 0, 0, 0}},
    {"ReadChannelCounters channel 1",
     [](const Device& d) {
         TAVERLIN_ChannelCounters counters;
         return VELA_ReadChannelCounters(d.handle | 1, &counters);
     },
     {0, 0, 0, 0}},
    {"ReadChannelCountersEx null",
     [](const Device& d) { return VELA_ReadChannelCountersEx(d.handle, nullptr); }, {0, 0, 0, 0}},
    {"ReadChannelCountersEx size 7",
     [](const Device& d) {
         TAVERLIN_ChannelCountersEx counters{};
         counters.size = 7;
         return VELA_ReadChannelCountersEx(d.handle, &counters);
     },
     {0, 0, 0, 0}},
    {"ReadChannelCountersEx size 8",
     [](const Device& d) {
         TAVERLIN_ChannelCountersEx counters{};
         counters.size = 8;
         return VELA_ReadChannelCountersEx(d.handle, &counters);
     },
     {1, 1, 1, 1}},
    {"Transmit one", [](const Device& d) { return Transmit(d.handle, 1); }, {0, 0, 1, 0}},
    {"Transmit count 0", [](const Device& d) { return Transmit(d.handle, 0); }, {0, 0, 0, 0}},
    {"Transmit null records", [](const Device& d) { return VELA_Transmit(d.handle, nullptr, 1); }, {0, 0, 0, 0}},
    {"Transmit null records, huge count",
     [](const Device& d) { return VELA_Transmit(d.handle, nullptr, kHuge); }, {0, 0, 0, 0}},
    // Without a port the first record fails and nothing past it is read.
    {"Transmit huge count without a port", [](const Device& d) { return Transmit(d.handle, kHuge); },
     {0, 0, kNotCalled, 0}},
    {"Transmit channel 1", [](const Device& d) { return Transmit(d.handle | 1, 1); }, {0, 0, 0, 0}},
    {"TransmitFD one", [](const Device& d) { return TransmitFd(d.handle, 1); }, {0, 0, 1, 0}},
    {"TransmitFD null records", [](const Device& d) { return VELA_TransmitFD(d.handle, nullptr, 1); }, {0, 0, 0, 0}},
    {"TransmitFD channel 1", [](const Device& d) { return TransmitFd(d.handle | 1, 1); }, {0, 0, 0, 0}},
    {"Receive, wait 0", [](const Device& d) { return Receive(d.handle, 1, 0); }, {0, 0, 1, 0}, 0},
    {"Receive, wait 100", [](const Device& d) { return Receive(d.handle, 4, 100); }, {0, 0, 1, 0}, 0},
    {"Receive, count 0", [](const Device& d) { return Receive(d.handle, 0, 0); }, {0, 0, 0, 0}},
    // The array holds more than is queued, so the huge count is safe here.
    {"Receive, huge count", [](const Device& d) { return Receive(d.handle, kHuge, 0); }, {0, 0, 1, 0}, 0},
    {"Receive, null records", [](const Device& d) { return VELA_Receive(d.handle, nullptr, 1, 0); }, {0, 0, 0, 0}},
    {"Receive null records, wait -1",
     [](const Device& d) { return VELA_Receive(d.handle, nullptr, 1, -1); }, {0, 0, 0, 0}},
    {"Receive channel 1, wait -1", [](const Device& d) { return Receive(d.handle | 1, 1, kForever); },
     {0, 0, 0, 0}},
    {"ReceiveFD, wait 0",
     [](const Device& d) {
         FdReceiveRecord record{};
         return VELA_ReceiveFD(d.handle, &record, 1, 0);
     },
     {0, 0, 0, 0}},
    {"ReceiveFD null records, wait -1",
     [](const Device& d) { return VELA_ReceiveFD(d.handle, nullptr, 1, -1); }, {0, 0, 0, 0}},
    {"GetReceiveNum CAN", [](const Device& d) { return VELA_GetReceiveNum(d.handle, 0); }, {0, 0, 1, 0}},
    {"GetReceiveNum CAN FD", [](const Device& d) { return VELA_GetReceiveNum(d.handle, 1); }, {0, 0, 0, 0}},
    {"GetReceiveNum channel 1", [](const Device& d) { return VELA_GetReceiveNum(d.handle | 1, 0); }, {0, 0, 0, 0}},
    {"GetReference, null value",
     [](const Device& d) { return VELA_GetReference(kDeviceType, d.index, 0, 7, nullptr); }, {1, 1, 1, 1}},
    {"SetReference, null record",
     [](const Device& d) { return VELA_SetReference(kDeviceType, d.index, 0, TAVERLIN_REFERENCE_TEXT, nullptr); },
     {0, 0, 0, 0}},
    {"SetReference, length without bytes",
     [](const Device& d) {
         TAVERLIN_ReferenceData reference{};
         reference.length = kHuge;
         return VELA_SetReference(kDeviceType, d.index, 0, TAVERLIN_REFERENCE_TEXT, &reference);
     },
     {0, 0, 0, 0}},
    {"SetReference, reference type 0",
     [](const Device& d) {
         const std::string text = test::LineConfig(3, 0, 2);
         TAVERLIN_ReferenceData reference{static_cast<uint32_t>(text.size()), text.c_str()};
         return VELA_SetReference(kDeviceType, d.index, 0, 0, &reference);
     },
     {0, 0, 0, 0}},
};

class ApiMisuse : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why_not;
        peer_ = test::LinePeer::Create(&why_not);
        if (!peer_) GTEST_SKIP() << why_not;
        if (!test::MakePortMissing(0)) GTEST_SKIP() << "COM0 exists here, so a closed device could start";
        device_.index = peer_->DeviceIndex();
        device_.handle = (kDeviceType << 16) | (device_.index << 8);
    }

    void TearDown() override {
        if (peer_) VELA_CloseDevice(device_.handle);
    }

    // Brings the device into `state` from scratch; started, it holds one
    // queued frame.
    void Enter(State state) {
        ASSERT_EQ(VELA_CloseDevice(device_.handle), 1u);
        ASSERT_EQ(test::LoadConfig(device_.index, test::LineConfig(3, 0, 2)), 1u);
        if (state == kClosed) return;
        ASSERT_EQ(VELA_OpenDevice(kDeviceType, device_.index, 0), device_.handle);
        if (state == kOpen) return;
        ASSERT_EQ(VELA_StartCAN(device_.handle), 1u);
        if (state == kReset) {
            ASSERT_EQ(VELA_ResetCAN(device_.handle), 1u);
            return;
        }
        ASSERT_TRUE(peer_->Write(test::NumberedLineRecord(1)));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (VELA_GetReceiveNum(device_.handle, 0) == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(VELA_GetReceiveNum(device_.handle, 0), 1u);
    }

    uint32_t Expected(int64_t result) const {
        if (result == kHandle) return device_.handle;
        if (result == kHandleChannel1) return device_.handle | 1;
        return static_cast<uint32_t>(result);
    }

    std::unique_ptr<test::LinePeer> peer_;
    Device device_{};
};

TEST_F(ApiMisuse, EveryExportInEveryState) {
    for (int state = 0; state < kStateCount; ++state) {
        for (const MisuseRow& row : kRows) {
            if (row.result[state] == kNotCalled) continue;
            SCOPED_TRACE(std::string(kStateNames[state]) + ": " + row.what);
            ASSERT_NO_FATAL_FAILURE(Enter(static_cast<State>(state)));
            EXPECT_EQ(row.call(device_), Expected(row.result[state]));
            if (state == kStarted && row.queued_after >= 0) {
                EXPECT_EQ(VELA_GetReceiveNum(device_.handle, 0), static_cast<uint32_t>(row.queued_after));
            }
            // Whatever came before, the transmitting rows' bytes are gone
            // before the next row's state is made.
            peer_->ReadBurst(0, 5);
        }
    }
}

// Calls with handles of the wrong kind while the device is started with a
// frame queued give 0 (or, for another device's handle, that device's
// result) and leave this device as it was: its frame queued, its port open.
TEST_F(ApiMisuse, WrongHandlesLeaveAStartedDeviceAlone) {
    ASSERT_NO_FATAL_FAILURE(Enter(kStarted));
    const uint32_t other_device = (kDeviceType << 16) | (((device_.index + 1) % 32) << 8);
    const uint32_t wrong[] = {
        0,
        (45u << 16) | (device_.index << 8),
        device_.handle | 0x01000000u,
        device_.handle | 0x80000000u,
        (kDeviceType << 16) | (32 << 8),
        (kDeviceType << 16) | (255 << 8),
        device_.index << 8,  // the index without the type
    };
    TransmitRecord record = test::NumberedRecord(9);
    ReceiveRecord received[2] = {};
    FdReceiveRecord fd_received{};
    for (uint32_t handle : wrong) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(VELA_CloseDevice(handle), 0u);
        EXPECT_EQ(VELA_ResetCAN(handle), 0u);
        EXPECT_EQ(VELA_StartCAN(handle), 0u);
        EXPECT_EQ(VELA_ClearBuffer(handle), 0u);
        EXPECT_EQ(VELA_InitCAN(handle, 3, nullptr), 0u);
        EXPECT_EQ(VELA_Transmit(handle, &record, 1), 0u);
        EXPECT_EQ(VELA_Receive(handle, received, 2, -1), 0u);
        EXPECT_EQ(VELA_ReceiveFD(handle, &fd_received, 1, -1), 0u);
        EXPECT_EQ(VELA_GetReceiveNum(handle, 0), 0u);
    }
    // Another device's handle acts on that device only.
    EXPECT_EQ(VELA_ClearBuffer(other_device), 1u);
    EXPECT_EQ(VELA_ResetCAN(other_device), 1u);
    EXPECT_EQ(VELA_Receive(other_device, received, 2, 0), 0u);

    EXPECT_EQ(VELA_GetReceiveNum(device_.handle, 0), 1u) << "the queued frame went";
    EXPECT_EQ(VELA_OpenDevice(kDeviceType, device_.index, 0), device_.handle) << "the stored handle changed";
    ASSERT_EQ(VELA_Receive(device_.handle, received, 2, 0), 1u);
    uint32_t n = 0;
    EXPECT_TRUE(test::NumberOf(received[0].frame, n) && n == 1);
    EXPECT_TRUE(test::WorksBothWays(device_.handle, *peer_, 10));
}

}  // namespace
}  // namespace taverlin
