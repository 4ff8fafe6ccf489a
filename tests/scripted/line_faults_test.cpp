// Faults that only a scripted line produces on demand: reads that fail now
// and then or for good, and writes cut short at an exact byte. What the
// application sees must be every frame the line delivered, once and in
// order, and a transmit count that matches what reached the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "scripted/scripted_line.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using Clock = std::chrono::steady_clock;
using test::Bytes;

constexpr uint32_t kIndex = 5;
constexpr uint32_t kFramesPerBurst = 50;
constexpr int kFailure = -1;

class LineFaults : public ::testing::Test {
protected:
    void SetUp() override {
        test::scripted::Reset();
        ASSERT_EQ(test::LoadConfig(kIndex, test::LineConfig(3, 0, 1)), 1u);
        handle_ = VELA_OpenDevice(test::kDeviceType, kIndex, 0);
        ASSERT_NE(handle_, 0u);
        ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    }

    void TearDown() override {
        if (handle_ != 0) VELA_CloseDevice(handle_);
        test::scripted::Reset();
    }

    // The numbers of the frames received, until `want` have come or a few
    // seconds have passed; a frame that is not a whole numbered one shows
    // as kMalformed.
    std::vector<uint32_t> ReceiveNumbers(size_t want) {
        return test::NumbersOf(test::ReceiveClassic(handle_, want));
    }

    static std::vector<uint32_t> Run(uint32_t first, size_t count) {
        std::vector<uint32_t> numbers(count);
        for (size_t i = 0; i < count; ++i) numbers[i] = first + static_cast<uint32_t>(i);
        return numbers;
    }

    uint32_t handle_ = 0;
};

struct ReadScript {
    const char* what;
    std::vector<int> steps;  // a burst of kFramesPerBurst frames, or kFailure
};

// A failed read loses nothing but itself: the bursts around it arrive whole,
// once and in order, and nothing else appears.
TEST_F(LineFaults, ReadsThatFailNowAndThenLoseNoOtherBurst) {
    const ReadScript scripts[] = {
        {"a failure between two bursts", {0, kFailure, 1}},
        {"a failure before the first burst", {kFailure, 0, 1}},
        {"failures in a row", {0, kFailure, kFailure, kFailure, kFailure, kFailure, 1, 2}},
        {"every other read fails", {0, kFailure, 1, kFailure, 2, kFailure, 3, kFailure}},
    };
    uint32_t first = 0;
    for (const ReadScript& script : scripts) {
        SCOPED_TRACE(script.what);
        uint32_t bursts = 0;
        for (int step : script.steps) {
            if (step == kFailure) {
                test::scripted::QueueReadFailures(1);
            } else {
                test::scripted::QueueBurst(test::NumberedBurst(first + bursts++ * kFramesPerBurst, kFramesPerBurst));
            }
        }
        ASSERT_TRUE(test::scripted::WaitUntilTaken(3000));
        const size_t frames = size_t{bursts} * kFramesPerBurst;
        EXPECT_EQ(ReceiveNumbers(frames), Run(first, frames));
        ReceiveRecord extra{};
        EXPECT_EQ(VELA_Receive(handle_, &extra, 1, 50), 0u) << "a frame more than the line delivered";
        first += static_cast<uint32_t>(frames);
    }
}

// A read that keeps failing (a driver gone bad) neither spins the worker nor
// keeps a stop from ending it; once reads work again, a start brings the
// frames back.
TEST_F(LineFaults, ReadsThatKeepFailingNeitherSpinNorHoldTheStop) {
    test::scripted::FailEveryRead(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint32_t reads = test::scripted::ReadsMade();
    EXPECT_GT(reads, 0u);
    EXPECT_LT(reads, 3000u) << "the worker retries a failed read without a pause";

    const auto stop_started = Clock::now();
    EXPECT_EQ(VELA_ResetCAN(handle_), 1u);
    EXPECT_LT(Clock::now() - stop_started, std::chrono::seconds(2));

    test::scripted::FailEveryRead(false);
    ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    test::scripted::QueueBurst(test::NumberedBurst(7, kFramesPerBurst));
    EXPECT_EQ(ReceiveNumbers(kFramesPerBurst), Run(7, kFramesPerBurst));
}

struct WriteLimit {
    const char* what;
    size_t bytes;    // what the line takes before writes fail
    uint32_t sent;   // the records reported as sent
};

// A write the line cuts short ends the batch there: the count covers the
// records before it, the line holds exactly the bytes it took, and once the
// line takes bytes again the channel transmits as before.
TEST_F(LineFaults, AWriteCutShortEndsTheBatchAtThatRecord) {
    constexpr uint32_t kBatch = 10;
    const WriteLimit limits[] = {
        {"the first write fails at once", 0, 0},
        {"a write cut inside a record", 3 * test::kLineRecordSize + 5, 3},
        {"a write that takes nothing after whole records", 5 * test::kLineRecordSize, 5},
        {"a line that takes everything", SIZE_MAX, kBatch},
    };
    std::vector<TransmitRecord> batch;
    for (uint32_t n = 0; n < kBatch; ++n) batch.push_back(test::NumberedRecord(n));
    const Bytes all = test::NumberedBurst(0, kBatch);

    for (const WriteLimit& limit : limits) {
        SCOPED_TRACE(limit.what);
        test::scripted::Reset();
        test::scripted::LimitWrites(limit.bytes);
        EXPECT_EQ(VELA_Transmit(handle_, batch.data(), kBatch), limit.sent);
        const size_t took = std::min(limit.bytes, all.size());
        EXPECT_EQ(test::scripted::Written(), Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(took)));

        test::scripted::Reset();
        const TransmitRecord next = test::NumberedRecord(kBatch);
        EXPECT_EQ(VELA_Transmit(handle_, &next, 1), 1u);
        EXPECT_EQ(test::scripted::Written(), test::NumberedLineRecord(kBatch));
    }
}

}  // namespace
}  // namespace taverlin
