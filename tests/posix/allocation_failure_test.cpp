// The receive worker when memory runs out: records already queued stay, the
// chunk being decoded is lost, and the worker goes on to deliver what comes
// next. Allocations fail on demand through this program's allocator, on
// every thread except the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/heap_in_use.h"
#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

std::vector<uint32_t> ReceiveNumbers(uint32_t handle, uint32_t wait_ms) {
    std::vector<uint32_t> numbers;
    ReceiveRecord records[64];
    while (const uint32_t got = VELA_Receive(handle, records, 64, static_cast<int32_t>(wait_ms))) {
        for (uint32_t i = 0; i < got; ++i) {
            uint32_t n = 0;
            numbers.push_back(test::NumberOf(records[i].frame, n) ? n : test::LineRecordReader::kMalformed);
        }
        wait_ms = 200;
    }
    return numbers;
}

TEST(AllocationFailure, TheWorkerKeepsWhatItQueuedAndGoesOn) {
    if (!test::CanFailAllocations()) GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
    std::string why_not;
    auto peer = test::LinePeer::Create(&why_not);
    if (!peer) GTEST_SKIP() << why_not;
    const uint32_t handle = test::StartNumbered(*peer);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(peer->Write(test::NumberedBurst(0, 3)));
    for (int i = 0; i < 300 && VELA_GetReceiveNum(handle, 0) < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(VELA_GetReceiveNum(handle, 0), 3u);

    // A long burst needs new queue storage, which the worker cannot have.
    test::FailAllocationsExceptOn(std::this_thread::get_id());
    ASSERT_TRUE(peer->Write(test::NumberedBurst(100, 200)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    test::StopFailingAllocations();
    ASSERT_TRUE(peer->Write(test::NumberedBurst(1000, 3)));

    const std::vector<uint32_t> numbers = ReceiveNumbers(handle, 3000);
    VELA_CloseDevice(handle);
    ASSERT_GE(numbers.size(), 6u);
    EXPECT_EQ(std::vector<uint32_t>(numbers.begin(), numbers.begin() + 3), (std::vector<uint32_t>{0, 1, 2}))
        << "records queued before the failure were lost";
    EXPECT_EQ(std::vector<uint32_t>(numbers.end() - 3, numbers.end()), (std::vector<uint32_t>{1000, 1001, 1002}))
        << "the worker did not go on after the failure";
    EXPECT_LT(numbers.size(), 206u) << "nothing of the long burst was lost: the allocations did not fail";
    // What the worker kept of the long burst is a run in order.
    for (size_t i = 4; i + 3 < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
}

}  // namespace
}  // namespace taverlin
