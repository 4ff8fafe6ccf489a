#include "channel/receive_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "frame/records.h"

namespace taverlin {
namespace {

// A receiver that no close or reset has ended.
bool NotReleased() { return false; }

ReceiveRecord RecordWithId(uint32_t id) {
    ReceiveRecord record{};
    record.frame.id = id;
    return record;
}

class ReceiveQueueTest : public ::testing::Test {
protected:
    void Put(uint32_t id) {
        const ReceiveRecord record = RecordWithId(id);
        queue_.Append(&record, 1);
    }
    // Records 0 .. count - 1 in one append, as a read's records come.
    void Fill(uint32_t count) {
        std::vector<ReceiveRecord> records;
        for (uint32_t i = 0; i < count; ++i) records.push_back(RecordWithId(i));
        queue_.Append(records.data(), records.size());
    }
    ReceiveQueue<ReceiveRecord> queue_;
};

TEST_F(ReceiveQueueTest, TakesOldestFirstAndNeverMoreThanQueued) {
    Fill(3);
    std::vector<ReceiveRecord> out(10);
    ASSERT_EQ(queue_.Take(out.data(), 10, 0, NotReleased), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(out[i].frame.id, i);
    EXPECT_EQ(queue_.Count(), 0u);
    EXPECT_EQ(queue_.Take(out.data(), 10, 0, NotReleased), 0u);
}

TEST_F(ReceiveQueueTest, TakesAtMostTheRequestedCount) {
    Fill(5);
    std::vector<ReceiveRecord> out(5);
    ASSERT_EQ(queue_.Take(out.data(), 2, 0, NotReleased), 2u);
    EXPECT_EQ(queue_.Count(), 3u);
    ASSERT_EQ(queue_.Take(out.data(), 5, 0, NotReleased), 3u);
    EXPECT_EQ(out[0].frame.id, 2u);
}

// A receiver that a close or reset ended before it began to wait (it was
// still on its way to the queue) does not wait at all, even for records.
TEST_F(ReceiveQueueTest, AReceiverReleasedOnItsWayInDoesNotWait) {
    ReceiveRecord out{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue_.Take(&out, 1, platform::kWaitForever, [] { return true; }), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    Fill(1);
    EXPECT_EQ(queue_.Take(&out, 1, 0, [] { return true; }), 0u);
    EXPECT_EQ(queue_.Count(), 1u);
}

TEST_F(ReceiveQueueTest, CountZeroRemovesNothing) {
    Fill(2);
    ReceiveRecord out{};
    EXPECT_EQ(queue_.Take(&out, 0, 0, NotReleased), 0u);
    EXPECT_EQ(queue_.Count(), 2u);
}

TEST_F(ReceiveQueueTest, ClearEmptiesAndTheNextTakeWaits) {
    Fill(4);
    queue_.Clear();
    EXPECT_EQ(queue_.Count(), 0u);
    ReceiveRecord out{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(queue_.Take(&out, 1, 100, NotReleased), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
}

TEST_F(ReceiveQueueTest, ForeverWaitIsWokenByAnAppend) {
    ReceiveRecord out{};
    std::thread producer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Put(7);
    });
    EXPECT_EQ(queue_.Take(&out, 1, platform::kWaitForever, NotReleased), 1u);
    EXPECT_EQ(out.frame.id, 7u);
    producer.join();
}

TEST_F(ReceiveQueueTest, ReleaseWakesEveryForeverWaitAndLeavesTheQueueAsBefore) {
    std::atomic<int> returned{0};
    std::vector<std::thread> receivers;
    for (int i = 0; i < 3; ++i) {
        receivers.emplace_back([this, &returned] {
            ReceiveRecord out{};
            if (queue_.Take(&out, 1, platform::kWaitForever, NotReleased) == 0) ++returned;
        });
    }
    // Releasing before anyone waits would release no one, so keep at it
    // until all three have come back (each waiter needs one release).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (returned.load() < 3 && std::chrono::steady_clock::now() < give_up) {
        queue_.ReleaseWaiters();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A receiver the release missed would wait for ever: hand it records.
    for (int left = 3 - returned.load(); left > 0; --left) Put(1);
    for (std::thread& receiver : receivers) receiver.join();
    EXPECT_EQ(returned.load(), 3);
    queue_.Clear();
    // Once they are gone the queue waits again, and a record still comes out.
    ReceiveRecord out{};
    EXPECT_EQ(queue_.Take(&out, 1, 50, NotReleased), 0u);
    Put(9);
    EXPECT_EQ(queue_.Take(&out, 1, 0, NotReleased), 1u);
    EXPECT_EQ(out.frame.id, 9u);
}

TEST_F(ReceiveQueueTest, CloseWakesWaitersAndEveryLaterTakeWithoutRecords) {
    Put(1);
    std::thread receiver([this] {
        // Takes the record, then waits without limit until the close.
        ReceiveRecord out{};
        EXPECT_EQ(queue_.Take(&out, 1, platform::kWaitForever, NotReleased), 1u);
        EXPECT_EQ(queue_.Take(&out, 1, platform::kWaitForever, NotReleased), 0u);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    queue_.Close();
    receiver.join();
    // A receiver that comes after the close, even one that would wait for
    // ever, returns at once; a record appended now is not kept.
    Put(2);
    ReceiveRecord out{};
    EXPECT_EQ(queue_.Take(&out, 1, platform::kWaitForever, NotReleased), 0u);
    EXPECT_EQ(queue_.Count(), 0u);
}

// Two consumers and a producer: every record comes out exactly once and
// each consumer sees its records in queue order.
TEST_F(ReceiveQueueTest, ConcurrentConsumersNeverDuplicateARecord) {
    constexpr uint32_t kRecords = 20000;
    std::atomic<uint32_t> taken{0};
    std::vector<std::vector<uint32_t>> seen(2);
    std::atomic<bool> produced{false};
    auto consume = [&](std::vector<uint32_t>& ids) {
        std::vector<ReceiveRecord> out(16);
        while (!produced || queue_.Count() > 0) {
            const uint32_t n = queue_.Take(out.data(), 16, 10, NotReleased);
            for (uint32_t i = 0; i < n; ++i) ids.push_back(out[i].frame.id);
            taken += n;
        }
    };
    std::thread a(consume, std::ref(seen[0]));
    std::thread b(consume, std::ref(seen[1]));
    Fill(kRecords);
    produced = true;
    a.join();
    b.join();
    EXPECT_EQ(taken.load(), kRecords);
    std::vector<bool> once(kRecords, false);
    for (const auto& ids : seen) {
        for (size_t i = 0; i < ids.size(); ++i) {
            ASSERT_FALSE(once[ids[i]]) << "record " << ids[i] << " handed out twice";
            once[ids[i]] = true;
            if (i > 0) {
                EXPECT_LT(ids[i - 1], ids[i]);
            }
        }
    }
}

}  // namespace
}  // namespace taverlin
