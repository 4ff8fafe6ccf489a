// Several transmitters and a lifecycle call on one device: every caller
// gets its turn within about a batch, whoever else keeps sending.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using Clock = std::chrono::steady_clock;

// Collects the numbers of every record that reaches the peer, until told to
// stop or `expected` have come.
class LineCollector {
public:
    LineCollector(test::LinePeer& peer, size_t expected) : peer_(peer), expected_(expected) {
        thread_ = std::thread([this] { Collect(); });
    }
    ~LineCollector() { Finish(); }

    std::vector<uint32_t> Finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return numbers_;
    }

private:
    void Collect() {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (numbers_.size() < expected_ && Clock::now() < deadline) {
            const test::Bytes burst = peer_.ReadBurst(100, 20);
            if (burst.empty()) {
                if (stop_) return;
                continue;
            }
            for (uint32_t n : reader_.Feed(burst)) numbers_.push_back(n);
        }
    }

    test::LinePeer& peer_;
    size_t expected_;
    test::LineRecordReader reader_;
    std::vector<uint32_t> numbers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::vector<TransmitRecord> Batch(uint32_t first, uint32_t count) {
    std::vector<TransmitRecord> records;
    for (uint32_t i = 0; i < count; ++i) records.push_back(test::NumberedRecord(first + i));
    return records;
}

TEST(FairTransmit, TwoThreadsSendingBatchesBackToBackTakeTurns) {
    std::string why_not;
    auto peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    const uint32_t handle = test::StartNumbered(*peer);
    ASSERT_NE(handle, 0u);
    constexpr uint32_t kBatch = 10;
    constexpr uint32_t kBatches = 8;
    // Thread t sends the numbers t * 0x100000 upwards.
    constexpr uint32_t kSpan = 0x100000;
    LineCollector collector(*peer, 2 * kBatch * kBatches);
    std::vector<std::thread> senders;
    for (uint32_t t = 0; t < 2; ++t) {
        senders.emplace_back([&, t] {
            for (uint32_t b = 0; b < kBatches; ++b) {
                const std::vector<TransmitRecord> records = Batch(t * kSpan + b * kBatch, kBatch);
                EXPECT_EQ(VELA_Transmit(handle, records.data(), kBatch), kBatch);
            }
        });
    }
    for (std::thread& sender : senders) sender.join();
    const std::vector<uint32_t> numbers = collector.Finish();
    VELA_CloseDevice(handle);
    ASSERT_EQ(numbers.size(), 2 * kBatch * kBatches);

    // While both still had records to send, neither may have had the line
    // for much more than a batch at a time.
    size_t last_of[2] = {0, 0};
    for (size_t i = 0; i < numbers.size(); ++i) last_of[numbers[i] / kSpan] = i;
    const size_t both_until = std::min(last_of[0], last_of[1]);
    size_t longest_run = 0;
    size_t run = 0;
    for (size_t i = 0; i <= both_until; ++i) {
        run = i > 0 && numbers[i] / kSpan == numbers[i - 1] / kSpan ? run + 1 : 1;
        longest_run = std::max(longest_run, run);
    }
    std::printf("longest run of one sender while both sent: %zu records (batches of %u)\n", longest_run, kBatch);
    EXPECT_LE(longest_run, 2 * kBatch) << "one sender kept the line while the other waited";
}

TEST(FairTransmit, StartDuringAStreamOfBatchesReturnsWithinAFewBatches) {
    std::string why_not;
    auto peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    const uint32_t handle = test::StartNumbered(*peer, 5);
    ASSERT_NE(handle, 0u);
    // 20 records at a 5 ms gap: a batch takes some 100 ms; the stream runs
    // for several seconds unless cut short.
    constexpr uint32_t kBatch = 20;
    constexpr uint32_t kBatches = 50;
    LineCollector collector(*peer, kBatch * kBatches);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> batches_done{0};
    std::thread sender([&] {
        for (uint32_t b = 0; b < kBatches && !stop; ++b) {
            const std::vector<TransmitRecord> records = Batch(b * kBatch, kBatch);
            VELA_Transmit(handle, records.data(), kBatch);
            ++batches_done;
        }
    });
    while (batches_done < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto before = Clock::now();
    EXPECT_EQ(VELA_StartCAN(handle), 1u);
    const auto took = Clock::now() - before;
    stop = true;
    sender.join();
    collector.Finish();
    VELA_CloseDevice(handle);
    std::printf("start during a stream of 100 ms batches: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, std::chrono::milliseconds(1500)) << "the start waited for the sender's batches";
}

}  // namespace
}  // namespace taverlin
