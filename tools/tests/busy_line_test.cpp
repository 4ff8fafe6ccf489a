// The library on a busy line, through the simulator's line model: the bus
// offers half as much again as the line carries, so the converter's UART
// runs back to back without a pause, and every record that left the
// converter must arrive through the library once, in order and whole. A
// few seconds a row; the benchmark runs the same for longer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli/can_channel.h"
#include "program_support.h"
#include "sim/line_model/load_pattern.h"

namespace taverlin::tools {
namespace {

const std::string kSim = TAVERLIN_SIM_PROGRAM;
constexpr uint32_t kPort = 6;
constexpr int kLoadSeconds = 3;
constexpr const char* kOver = "(bus load over)";

struct LineRow {
    const char* name;
    uint32_t baud;
    bool fd;
};

void PrintTo(const LineRow& row, std::ostream* out) { *out << row.name; }

// The number after "key=" in `text`, or -1.
long long Count(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size() + 1);
}

class BusyLine : public testing::TestWithParam<LineRow> {};

TEST_P(BusyLine, EveryRecordThatLeftArrivesOnceInOrderWhole) {
    const LineRow& row = GetParam();
    Scratch scratch;
    // Records end by their length, not by the gap; a long gap keeps a
    // simulator that a busy machine holds up for a moment from looking like
    // a line that fell silent in the middle of a record.
    const std::string ini =
        scratch.Ini("c.ini", {"[UART]", "baud=" + std::to_string(row.baud), "[CAN]", row.fd ? "type=1" : "type=0",
                              "[FORWARD]", "mode=3", "uart_frame_timeout=100"});
    const uint32_t record = row.fd ? 69 : 13;
    const uint32_t capacity = row.baud / 10 / record;  // records per second at 8N1
    ChildProcess sim;
    // The load waits until the library has started, which empties the line.
    ASSERT_TRUE(sim.Start({kSim, "--config", ini, "--com", std::to_string(kPort), "--bus-load",
                           std::to_string(capacity * 3 / 2), "--load-seconds", std::to_string(kLoadSeconds),
                           "--delay", "1000"}));
    const std::string device = AnnouncedDevice(sim, kPort);
    ASSERT_FALSE(device.empty()) << sim.err();
    setenv(("TAVERLIN_COM" + std::to_string(kPort)).c_str(), device.c_str(), 1);
    CanChannel channel;
    std::string error;
    ASSERT_TRUE(channel.Open(kPort, ini, error)) << error;

    sim::load::Tally tally;
    uint64_t first_us = 0, last_us = 0;  // the library's timestamps
    const auto over = [&] { return sim.err().find(kOver) != std::string::npos; };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(kLoadSeconds + 30);
    for (bool quiet = false; !(quiet && over()) && std::chrono::steady_clock::now() < give_up;) {
        std::vector<ReceivedFrame> frames;
        // After the load, half a second without a record ends the run.
        quiet = channel.Receive(over() ? 500 : 50, frames) == 0;
        for (const ReceivedFrame& received : frames) {
            tally.Add(Identifier(received.frame), received.frame.data, received.frame.len);
            if (first_us == 0) first_us = received.micros;
            last_us = received.micros;
        }
        if (!over()) sim.WaitFor(over, 1);
    }
    ASSERT_TRUE(over()) << sim.err();
    const std::string last = sim.err().substr(sim.err().rfind("offered=", sim.err().find(kOver)));
    const long long sent = Count(last, "sent");
    EXPECT_GT(Count(last, "dropped"), 0) << "the bus offered more than the line carries: " << last;
    EXPECT_GT(sent, static_cast<long long>(capacity) * kLoadSeconds * 8 / 10) << "the line ran at its capacity";
    EXPECT_EQ(static_cast<long long>(tally.received), sent) << last;
    EXPECT_EQ(tally.damaged, 0u);
    EXPECT_EQ(tally.out_of_order, 0u);
    // The records came at the line's pace, neither at memory speed nor much
    // slower; the bounds are wide, as a busy machine delays either end.
    const double rate = (tally.received - 1) / ((last_us - first_us) / 1e6);
    EXPECT_GT(rate, capacity * 0.8);
    EXPECT_LT(rate, capacity * 1.25);
}

INSTANTIATE_TEST_SUITE_P(Rows, BusyLine,
                         testing::Values(LineRow{"classic_115200", 115200, false}, LineRow{"fd_115200", 115200, true},
                                         LineRow{"classic_921600", 921600, false},
                                         LineRow{"fd_921600", 921600, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
