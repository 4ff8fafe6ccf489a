// Closing a started device through the exports, with the test playing the
// converter at the far end of a real line: what was written is not lost,
// and the next opener's first frame cannot merge with the last one.
#include <gtest/gtest.h>

#include <chrono>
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
// once: four frames at the converter, each after a silence of the gap.
TEST_F(LineRelease, OpenSendCloseCyclesGiveSeparateBursts) {
    constexpr int kGapMs = 60;
    constexpr int kCycles = 4;
    std::vector<test::Bytes> bursts;
    std::vector<Clock::time_point> heard;
    std::thread converter([&] {
        for (int i = 0; i < kCycles; ++i) {
            // A burst ends after a quarter of the gap without a byte: two
            // frames closer than that would come as one.
            bursts.push_back(peer_->ReadBurst(5000, kGapMs / 4));
            heard.push_back(Clock::now());
        }
    });
    std::vector<long long> close_ms;
    for (int i = 0; i < kCycles; ++i) {
        const uint32_t handle = Start(kGapMs);
        if (handle == 0) break;
        const TransmitRecord record = test::NumberedRecord(static_cast<uint32_t>(i));
        EXPECT_EQ(VELA_Transmit(handle, &record, 1), 1u);
        const auto closing = Clock::now();
        EXPECT_EQ(VELA_CloseDevice(handle), 1u);
        close_ms.push_back(MsBetween(closing, Clock::now()));
    }
    converter.join();
    ASSERT_EQ(bursts.size(), static_cast<size_t>(kCycles));
    for (int i = 0; i < kCycles; ++i) {
        EXPECT_EQ(bursts[i], test::NumberedLineRecord(static_cast<uint32_t>(i))) << "burst " << i;
        EXPECT_GE(close_ms[i], kGapMs - 15) << "close " << i << " did not wait out the gap";
        EXPECT_LT(close_ms[i], 1500) << "close " << i;
        // Each burst is heard a quarter gap after its last byte, so the
        // next one's first byte came at least this much later.
        if (i > 0) {
            EXPECT_GE(MsBetween(heard[i - 1], heard[i]), kGapMs - 15) << "burst " << i;
        }
    }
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
