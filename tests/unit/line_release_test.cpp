// Closing a started device through the exports, with the test playing the
// converter at the far end of a real line: what was written is not lost,
// and the next opener's first frame cannot merge with the last one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using Clock = std::chrono::steady_clock;

long long MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

class LineRelease : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why_not;
        peer_ = test::LinePeer::Create(&why_not);
        if (!peer_) GTEST_SKIP() << why_not;
    }

    uint32_t Start(int gap_ms) {
        const uint32_t handle = test::StartNumbered(*peer_, gap_ms);
        EXPECT_NE(handle, 0u);
        return handle;
    }

    std::unique_ptr<test::LinePeer> peer_;
};

// The far end takes nothing until the device is closed; then every record
// of the batch is there, in order, none cut.
TEST_F(LineRelease, ABatchWrittenJustBeforeCloseIsOnTheLineWhole) {
    constexpr uint32_t kBatch = 300;
    const uint32_t handle = Start(0);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(peer_->HoldLine());
    std::vector<TransmitRecord> batch(kBatch);
    for (uint32_t i = 0; i < kBatch; ++i) batch[i] = test::NumberedRecord(i);
    ASSERT_EQ(VELA_Transmit(handle, batch.data(), kBatch), kBatch);
    EXPECT_EQ(VELA_CloseDevice(handle), 1u);
    ASSERT_TRUE(peer_->ResumeLine());
    test::Bytes line;
    for (test::Bytes burst = peer_->ReadBurst(3000, 100); !burst.empty(); burst = peer_->ReadBurst(300, 100)) {
        line.insert(line.end(), burst.begin(), burst.end());
    }
    test::LineRecordReader reader;
    const std::vector<uint32_t> numbers = reader.Feed(line);
    ASSERT_EQ(numbers.size(), kBatch);
    for (uint32_t i = 0; i < kBatch; ++i) ASSERT_EQ(numbers[i], i);
    EXPECT_EQ(reader.pending(), 0u);
}

// Four programs in a row, each opening, sending one frame and closing at
// once: four frames at the converter, whole and in order, and each close
// waits out the gap, so that the next opener's frame comes after it. The
// closes' own times tell; the far end's reads do not, as a reader that a
// busy machine holds up finds two frames waiting together however far apart
// they were written.
TEST_F(LineRelease, OpenSendCloseCyclesGiveSeparateBursts) {
    constexpr int kGapMs = 60;
    constexpr int kCycles = 4;
    test::Bytes line;
    std::thread converter([&] {
        for (int burst = 0; burst < 2 * kCycles && line.size() < kCycles * test::kLineRecordSize; ++burst) {
            const test::Bytes bytes = peer_->ReadBurst(5000, kGapMs / 4);
            if (bytes.size() > test::kLineRecordSize)
                std::printf("the far end read %zu bytes at once: it was late\n", bytes.size());
            line.insert(line.end(), bytes.begin(), bytes.end());
        }
    });
    std::vector<long long> close_ms;
    for (int i = 0; i < kCycles; ++i) {
        const uint32_t handle = Start(kGapMs);
        if (handle == 0) break;
        const TransmitRecord record = test::NumberedRecord(static_cast<uint32_t>(i));
        EXPECT_EQ(VELA_Transmit(handle, &record, 1), 1u);
        // The write has returned: its bytes are with the driver, and the
        // close may end no earlier than the gap after they have left.
        const auto closing = Clock::now();
        EXPECT_EQ(VELA_CloseDevice(handle), 1u);
        close_ms.push_back(MsBetween(closing, Clock::now()));
    }
    converter.join();
    ASSERT_EQ(close_ms.size(), static_cast<size_t>(kCycles));
    test::LineRecordReader reader;
    const std::vector<uint32_t> numbers = reader.Feed(line);
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kCycles));
    EXPECT_EQ(reader.pending(), 0u);
    for (int i = 0; i < kCycles; ++i) {
        EXPECT_EQ(numbers[i], static_cast<uint32_t>(i)) << "frame " << i;
        // A millisecond tick may cut the measured wait by up to 16 ms.
        EXPECT_GE(close_ms[i], kGapMs - 16) << "close " << i << " did not wait out the gap";
        EXPECT_LT(close_ms[i], 1500) << "close " << i;
    }
}

// What reached the port while no program held it (here, after a reset let
// go of it) was sent before the start: the start discards it, and the
// first record received is the first the converter sent after it.
TEST_F(LineRelease, WhatArrivedWhileThePortWasFreeIsNotReceivedAfterAStart) {
    const uint32_t handle = Start(20);
    ASSERT_NE(handle, 0u);
    ASSERT_EQ(VELA_ResetCAN(handle), 1u);
    const test::Bytes stale = test::NumberedBurst(1, 3);
    ASSERT_TRUE(peer_->Write(stale));
    ASSERT_TRUE(peer_->AwaitUnreadAtLibraryEnd(stale.size(), 10000)) << "the bytes did not reach the port";
    ASSERT_EQ(VELA_StartCAN(handle), 1u);
    ASSERT_TRUE(peer_->Write(test::NumberedLineRecord(9)));
    const std::vector<ReceiveRecord> received = test::ReceiveClassic(handle, 1);
    EXPECT_EQ(test::NumbersOf(received), std::vector<uint32_t>{9});
    // Nothing older follows it.
    EXPECT_TRUE(test::ReceiveClassic(handle, 1, 200).empty());
    EXPECT_EQ(VELA_CloseDevice(handle), 1u);
}

// A close with nothing written since the start has no gap to keep; a
// start that reopens the port keeps it as a close does.
TEST_F(LineRelease, AReopeningStartKeepsTheGapAndACloseWithoutWritesDoesNot) {
    const uint32_t handle = Start(500);
    ASSERT_NE(handle, 0u);
    auto start = Clock::now();
    EXPECT_EQ(VELA_ResetCAN(handle), 1u);
    EXPECT_LT(MsBetween(start, Clock::now()), 300) << "nothing was written";
    ASSERT_EQ(VELA_StartCAN(handle), 1u);
    const TransmitRecord record = test::NumberedRecord(1);
    ASSERT_EQ(VELA_Transmit(handle, &record, 1), 1u);
    start = Clock::now();
    EXPECT_EQ(VELA_StartCAN(handle), 1u);
    EXPECT_GE(MsBetween(start, Clock::now()), 400) << "a start that reopens keeps the gap too";
    EXPECT_EQ(VELA_CloseDevice(handle), 1u);
}

}  // namespace
}  // namespace taverlin
