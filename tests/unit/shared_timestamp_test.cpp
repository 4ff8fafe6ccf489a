// Every device stamps its records from the one base of the device table, so
// the same burst arriving on two ports at once carries the same timestamps,
// up to the timing of the two reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "taverlin.h"

namespace taverlin {
namespace {

TEST(SharedTimestamp, TheSameBurstOnTwoDevicesGetsTheSameStamps) {
    std::unique_ptr<test::LinePeer> peers[2];
    uint32_t handles[2] = {};
    for (int i = 0; i < 2; ++i) {
        std::string why_not;
        peers[i] = test::LinePeer::Create(&why_not);
        if (!peers[i]) GTEST_SKIP() << why_not;
        handles[i] = test::StartNumbered(*peers[i]);
        ASSERT_NE(handles[i], 0u);
    }
    const test::Bytes burst = test::NumberedBurst(1, 3);
    ASSERT_TRUE(peers[0]->Write(burst));
    ASSERT_TRUE(peers[1]->Write(burst));
    uint64_t stamps[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::vector<ReceiveRecord> records = test::ReceiveClassic(handles[i], 3);
        ASSERT_EQ(records.size(), 3u);
        stamps[i] = records[0].timestamp;
    }
    for (uint32_t handle : handles) VELA_CloseDevice(handle);
    const uint64_t apart = stamps[0] > stamps[1] ? stamps[0] - stamps[1] : stamps[1] - stamps[0];
    // Each first record is stamped when its last byte is read; allow for scheduling.
    EXPECT_LT(apart, 20000u) << "stamps " << stamps[0] << " and " << stamps[1] << " us";
}

}  // namespace
}  // namespace taverlin
