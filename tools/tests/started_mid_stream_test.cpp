// Format conversion records streaming at the line's full rate (the bus
// offers half as much again as the line carries) while the library is
// started and stopped again and again, and while taverlin-server starts: the
// first bytes a start reads begin anywhere in a record, and every frame
// delivered must still be whole, numbered above the one before, and some
// must come in every start. A few seconds a row.
#include <gtest/gtest.h>
#include <cstdlib>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "busy_line_support.h"
#include "child_process.h"
#include "cli/can_channel.h"
#include "cli/server_channel.h"
#include "common/can_text.h"
#include "load_receiver.h"
#include "program_support.h"

namespace taverlin::tools {
namespace {

constexpr uint32_t kPort = 8;
constexpr uint32_t kGapMs = 2;
constexpr uint32_t kStreamSeconds = 120;  // longer than any row: the test stops the simulator
constexpr int kStarts = 8;
constexpr auto kStartLength = std::chrono::milliseconds(500);
// The uniform load's records 1 to 15 read 4 bytes late are records too
// (information byte n, identifier n), which no reader can tell from the
// real ones: the first start comes once the stream is past them.
constexpr auto kPastTheFirstRecords = std::chrono::milliseconds(100);

// The mixed pattern on a CAN FD bus: classic and CAN FD records of every
// length, extended identifiers among them.
const std::vector<LineRow>& StreamRows() {
    static const std::vector<LineRow> rows{{"classic_921600", 921600, false}, {"fd_mixed_921600", 921600, true}};
    return rows;
}

sim::load::Pattern PatternOf(const LineRow& row) {
    return row.fd ? sim::load::Pattern::kMixed : sim::load::Pattern::kUniform;
}

// The simulator streaming from its start, on a pseudo-terminal that is
// COM<kPort> of this process; empty device on failure.
std::string StartStream(ChildProcess& sim, Scratch& scratch, const LineRow& row, std::string& ini) {
    ini = BusyLineIni(scratch, row, kGapMs);
    if (!sim.Start(BusyLineSimulator(ini, row, {"--com", std::to_string(kPort)}, 0, kStreamSeconds)))
        return "";
    return MapAnnouncedDevice(sim, kPort);
}

// What a receiver got in one start, with the first frame that was not whole
// or not in order, to show in a failure.
struct Delivered {
    Received received;
    std::string first_wrong;
};

// Frames from `channel` for `length`.
Delivered ReceiveFor(FrameChannel& channel, const LineRow& row, std::chrono::milliseconds length) {
    Delivered delivered;
    sim::load::Tally& tally = delivered.received.tally;
    tally.pattern = PatternOf(row);
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<ReceivedFrame> frames;
        channel.Receive(50, frames);
        for (const ReceivedFrame& frame : frames) {
            const uint64_t wrong = tally.damaged + tally.out_of_order;
            delivered.received.Add(frame);
            if (delivered.first_wrong.empty() && tally.damaged + tally.out_of_order != wrong)
                delivered.first_wrong = "frame " + std::to_string(tally.received) + ": " + FormatFrame(frame.frame);
        }
    }
    return delivered;
}

void ExpectWholeAndInOrder(const Delivered& delivered) {
    const sim::load::Tally& tally = delivered.received.tally;
    EXPECT_GT(tally.received, 0u);
    EXPECT_EQ(tally.damaged, 0u) << delivered.first_wrong;
    EXPECT_EQ(tally.out_of_order, 0u) << delivered.first_wrong;
}

class StartedMidStream : public testing::TestWithParam<LineRow> {};

TEST_P(StartedMidStream, EveryStartDeliversWholeFramesInOrder) {
    const LineRow& row = GetParam();
    Scratch scratch;
    ChildProcess sim;
    std::string ini;
    const std::string device = StartStream(sim, scratch, row, ini);
    ASSERT_FALSE(device.empty()) << sim.err();
    std::this_thread::sleep_for(kPastTheFirstRecords);
    for (int start = 1; start <= kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        CanChannel channel;
        std::string error;
        ASSERT_TRUE(channel.Open(kPort, ini, error)) << error;
        ExpectWholeAndInOrder(ReceiveFor(channel, row, kStartLength));
    }
    EXPECT_EQ(sim.Stop(kLimitMs), 0) << sim.err();
}

INSTANTIATE_TEST_SUITE_P(Rows, StartedMidStream, testing::ValuesIn(StreamRows()),
                         [](const auto& info) { return info.param.name; });

TEST(StartedMidStream, TheServerStartedMidStreamGivesItsClientWholeFrames) {
    const LineRow& row = StreamRows().back();
    Scratch scratch;
    ChildProcess sim;
    std::string ini;
    const std::string device = StartStream(sim, scratch, row, ini);
    ASSERT_FALSE(device.empty()) << sim.err();
    ChildProcess server;
    ASSERT_TRUE(server.Start({TAVERLIN_SERVER_PROGRAM, "--listen", "127.0.0.1:0", "COM" + std::to_string(kPort), ini},
                             {{"TAVERLIN_COM" + std::to_string(kPort), device}}));
    const uint16_t port = ServingPort(server);
    ASSERT_NE(port, 0) << server.err();
    ServerChannel client;
    std::string error;
    ASSERT_TRUE(client.Open("127.0.0.1", port, "can0", error)) << error;
    ExpectWholeAndInOrder(ReceiveFor(client, row, std::chrono::milliseconds(1500)));
    EXPECT_EQ(server.Stop(kLimitMs), 0) << server.err();
    EXPECT_EQ(sim.Stop(kLimitMs), 0) << sim.err();
}

}  // namespace
}  // namespace taverlin::tools
