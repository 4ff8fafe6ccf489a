// The hand-off of received frames from the receive thread to the event
// loop: bounded, and ended by the hub's close.
#include "server/bus_hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace taverlin::server {
namespace {

std::vector<tools::ReceivedFrame> Frames(size_t count) { return std::vector<tools::ReceivedFrame>(count); }

class BusHubBacklog : public testing::Test {
protected:
    asio::io_context io_;
    DeviceLink device_;
    BusHub hub_{io_, device_, {}, [](const tools::BusFrame&) { return std::string(); }};
};

// A loop that does not run lets no more than the limit pile up: the poster
// waits until the loop has passed frames on.
TEST_F(BusHubBacklog, APosterWaitsWhileTheLoopIsBehind) {
    hub_.Post(Frames(BusHub::kBacklogLimit));
    std::future<void> poster = std::async(std::launch::async, [this] { hub_.Post(Frames(1)); });
    EXPECT_EQ(poster.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    io_.run_one();  // the first batch is passed on
    EXPECT_EQ(poster.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// Closing the hub ends a poster that waits, so the receive thread can be
// stopped from the loop itself.
TEST_F(BusHubBacklog, CloseEndsAWaitingPoster) {
    hub_.Post(Frames(BusHub::kBacklogLimit));
    std::future<void> poster = std::async(std::launch::async, [this] { hub_.Post(Frames(1)); });
    EXPECT_EQ(poster.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    hub_.CloseAll("the server is shutting down");
    EXPECT_EQ(poster.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace taverlin::server
