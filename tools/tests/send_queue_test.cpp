// The shared send queue's bookkeeping: its line-time bound, each source's
// share of it, and the round-robin order in which the sources' frames go.
#include "server/send_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taverlin::server {
namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kFrameNs = 22 * kMs;  // a classic frame at 115200 baud behind a 20 ms gap

// Sources are named by letters; a frame's identifier numbers it within its source.
SendQueue::Source Source(char name) {
    static const char kNames[] = "ABCD";
    return &kNames[name - 'A'];
}

SendQueue::Job Job(char source, uint32_t id, uint64_t line_ns = kFrameNs) {
    SendQueue::Job job;
    job.frame.id = id;
    job.line_ns = line_ns;
    job.source = Source(source);
    job.on_sent = [](bool, uint64_t) {};
    return job;
}

// Offers `count` frames of `source`; how many the queue took.
size_t Offer(SendQueue& queue, char source, size_t count, uint64_t line_ns = kFrameNs) {
    size_t taken = 0;
    for (size_t i = 0; i < count; ++i) taken += queue.Add(Job(source, static_cast<uint32_t>(i), line_ns)) == Admission::kQueued;
    return taken;
}

// Takes and writes `count` jobs; "A0 B0 A1 ..." in the order taken.
std::string Drain(SendQueue& queue, size_t count) {
    std::string order;
    for (size_t i = 0; i < count && !queue.empty(); ++i) {
        const SendQueue::Job job = queue.Take();
        for (char name : std::string("ABCD"))
            if (job.source == Source(name)) order += (order.empty() ? "" : " ") + std::string(1, name);
        order += std::to_string(job.frame.id);
        queue.Written(job);
    }
    return order;
}

TEST(SendQueue, ALoneSourceHoldsHalfTheLineTimeAndIsToldWhy) {
    SendQueue queue;
    EXPECT_EQ(Offer(queue, 'A', 22), 22u);  // 484 ms of line time
    EXPECT_EQ(queue.Add(Job('A', 22)), Admission::kShareTaken);
    EXPECT_EQ(queue.held_ns(), 22 * kFrameNs);
}

TEST(SendQueue, AFloodingSourceLeavesRoomForTheOthers) {
    SendQueue queue;
    Offer(queue, 'A', 1000);
    EXPECT_EQ(Offer(queue, 'B', 11), 11u);  // 242 ms, below a third
    EXPECT_EQ(queue.Add(Job('C', 0)), Admission::kQueued);
    // One more would take B past its share among three (250 ms).
    EXPECT_EQ(queue.Add(Job('B', 11)), Admission::kShareTaken);
    EXPECT_LE(queue.held_ns(), SendQueue::kLineBudgetNs);
}

TEST(SendQueue, TheWholeQueueNeverHoldsMoreThanTheBudget) {
    SendQueue queue;
    Offer(queue, 'A', 1000);  // 484 ms
    Offer(queue, 'B', 1000);  // a third of the budget: 15 frames
    Offer(queue, 'C', 1000);
    EXPECT_EQ(queue.Add(Job('D', 0)), Admission::kLineFull);
    EXPECT_LE(queue.held_ns(), SendQueue::kLineBudgetNs);
    // Once some of it is written, a source that holds nothing gets in again.
    Drain(queue, 2);
    EXPECT_EQ(queue.Add(Job('D', 0)), Admission::kQueued);
}

TEST(SendQueue, TheSourcesTakeTurnsOneFrameEach) {
    SendQueue queue;
    Offer(queue, 'A', 3);
    Offer(queue, 'B', 2);
    Offer(queue, 'C', 1);
    EXPECT_EQ(Drain(queue, 10), "A0 B0 C0 A1 B1 A2");
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.held_ns(), 0u);
}

TEST(SendQueue, TheFrameBeingWrittenStillCounts) {
    SendQueue queue;
    Offer(queue, 'A', 22);
    const SendQueue::Job writing = queue.Take();
    EXPECT_EQ(queue.Add(Job('A', 22)), Admission::kShareTaken);
    EXPECT_EQ(queue.held_ns(Source('A')), 22 * kFrameNs);
    queue.Written(writing);
    EXPECT_EQ(queue.Add(Job('A', 22)), Admission::kQueued);
}

TEST(SendQueue, AFrameLongerThanTheBudgetGoesAloneOnAnEmptyQueue) {
    SendQueue queue;
    EXPECT_EQ(queue.Add(Job('A', 0, 3 * SendQueue::kLineBudgetNs)), Admission::kQueued);
    EXPECT_EQ(queue.Add(Job('B', 0, kFrameNs)), Admission::kLineFull);
}

TEST(SendQueue, FramesThatCostNoLineTimeStopAtTheFrameLimit) {
    SendQueue queue;
    EXPECT_EQ(Offer(queue, 'A', SendQueue::kFrameLimit + 5, 0), SendQueue::kFrameLimit);
    EXPECT_EQ(queue.Add(Job('B', 0)), Admission::kQueueFull);
}

}  // namespace
}  // namespace taverlin::server
