// The hand-off from a hub to the monitor: frames in the hub's order, marked
// with the bus and the sender named, a bound that counts what it cannot
// keep, the converter gone and back, and the end.
#include "server/monitor/frame_inbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace taverlin::server::monitor {
namespace {

tools::ReceivedFrame Frame(uint64_t micros, uint32_t id) {
    tools::ReceivedFrame frame;
    frame.micros = micros;
    frame.frame.id = id;
    return frame;
}

TEST(MonitorFrameInbox, HandsOverFramesInOrderWithTheirSender) {
    FrameInbox inbox(2);
    inbox.OnReceived({Frame(1, 0x100), Frame(2, 0x101)});
    inbox.OnSent(Frame(3, 0x200), "127.0.0.1:5000");
    inbox.OnReceived({Frame(4, 0x102)});
    FrameInbox::Batch batch;
    inbox.Take(batch);
    ASSERT_EQ(batch.frames.size(), 4u);
    const uint32_t ids[] = {0x100, 0x101, 0x200, 0x102};
    const char* const sources[] = {"", "", "127.0.0.1:5000", ""};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(batch.frames[i].micros, i + 1);
        EXPECT_EQ(batch.frames[i].frame.id, ids[i]);
        EXPECT_EQ(batch.frames[i].source, sources[i]);
        EXPECT_EQ(batch.frames[i].bus, 2u);
    }
    EXPECT_EQ(batch.lost, 0u);
    EXPECT_FALSE(batch.closed);
    inbox.Take(batch);
    EXPECT_TRUE(batch.frames.empty()) << "each frame is handed over once";
}

TEST(MonitorFrameInbox, CountsWhatItCannotKeepAndTellsTheEnd) {
    FrameInbox inbox;
    // One call may go over the limit: the inbox keeps kLimit frames and counts the other 3 as
    // lost, and the sent frame after them makes 4.
    inbox.OnReceived(std::vector<tools::ReceivedFrame>(FrameInbox::kLimit + 3));
    inbox.OnSent(Frame(0, 0x200), "127.0.0.1:5000");
    // The end must get through even when the inbox is full, as it takes no place among the frames.
    inbox.OnClosed("the converter went away");
    FrameInbox::Batch batch;
    inbox.Take(batch);
    EXPECT_EQ(batch.frames.size(), FrameInbox::kLimit);
    EXPECT_EQ(batch.lost, 4u);
    EXPECT_TRUE(batch.closed);
    EXPECT_EQ(batch.why, "the converter went away");
    inbox.OnReceived({Frame(1, 0x100)});
    // The Take before this one emptied the inbox and set its loss count back to zero. `batch` is
    // used again and must hold the new contents alone.
    inbox.Take(batch);
    EXPECT_EQ(batch.frames.size(), 1u) << "room again once taken";
    EXPECT_EQ(batch.lost, 0u) << "the loss was reported once";
}

TEST(MonitorFrameInbox, TellsWhetherTheConverterIsGoneNow) {
    FrameInbox inbox;
    FrameInbox::Batch batch;
    inbox.Take(batch);
    EXPECT_FALSE(batch.gone);
    inbox.OnGone("the port went away");
    inbox.Take(batch);
    EXPECT_TRUE(batch.gone);
    EXPECT_EQ(batch.gone_why, "the port went away");
    inbox.Take(batch);
    EXPECT_TRUE(batch.gone) << "a state, not an event: gone until it is back";
    inbox.OnBack();
    inbox.Take(batch);
    EXPECT_FALSE(batch.gone);
    EXPECT_EQ(batch.gone_why, "");
    EXPECT_FALSE(batch.closed);
}

TEST(MonitorFrameInbox, TakesEveryBusAtOnceIntoItsOwnBatch) {
    FrameInbox can0(0);
    FrameInbox can1(1);
    can0.OnReceived({Frame(1, 0x100)});
    can1.OnReceived({Frame(2, 0x200), Frame(3, 0x201)});
    can1.OnGone("the port went away");
    FrameInbox::Batch first;
    FrameInbox::Batch second;
    FrameInbox::TakeAll({&can0, &can1}, {&first, &second});
    ASSERT_EQ(first.frames.size(), 1u);
    EXPECT_EQ(first.frames[0].bus, 0u);
    EXPECT_FALSE(first.gone);
    ASSERT_EQ(second.frames.size(), 2u);
    EXPECT_EQ(second.frames[1].frame.id, 0x201u);
    EXPECT_EQ(second.frames[1].bus, 1u);
    EXPECT_TRUE(second.gone);
    FrameInbox::TakeAll({&can0, &can1}, {&first, &second});
    EXPECT_TRUE(first.frames.empty());
    EXPECT_TRUE(second.frames.empty());
}

}  // namespace
}  // namespace taverlin::server::monitor
