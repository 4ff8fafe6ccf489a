// The library on a busy line, through the simulator's line model: the bus
// offers half as much again as the line carries, so the converter's UART
// runs back to back without a pause, and every record that left the
// converter must arrive through the library once, in order and whole. A
// few seconds a row; the benchmark runs the same for longer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "busy_line_support.h"
#include "child_process.h"
#include "cli/can_channel.h"
#include "program_support.h"

namespace taverlin::tools {
namespace {

constexpr uint32_t kPort = 6;

class BusyLine : public testing::TestWithParam<LineRow> {};

TEST_P(BusyLine, EveryRecordThatLeftArrivesOnceInOrderWhole) {
    const LineRow& row = GetParam();
    Scratch scratch;
    const std::string ini = BusyLineIni(scratch, row);
    ChildProcess sim;
    // The load waits until the library has started, which empties the line.
    ASSERT_TRUE(sim.Start(BusyLineSimulator(ini, row, {"--com", std::to_string(kPort)}, 1000)));
    ASSERT_FALSE(MapAnnouncedDevice(sim, kPort).empty()) << sim.err();
    CanChannel channel;
    std::string error;
    ASSERT_TRUE(channel.Open(kPort, ini, error)) << error;

    Received received;
    received.tally.pattern = LoadPatternOf(row);
    const auto found = [&] { return sim.err().find(kLoadOver) != std::string::npos; };
    // Asking pumps the simulator's output, where the end of the load shows.
    ReceiveLoad(channel, [&] { return sim.WaitFor(found, 1); }, kLoadSeconds + 30, received);
    ExpectEveryRecordArrived(row, sim.err(), received);
}

INSTANTIATE_TEST_SUITE_P(Rows, BusyLine, testing::ValuesIn(BusyLineRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
