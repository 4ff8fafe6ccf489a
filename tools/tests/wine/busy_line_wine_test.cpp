// The busy-line check against the Windows build: taverlin-line-receiver
// runs under Wine and receives through TAVERLIN.dll on a COM port that
// scripts/with-wine-ports.sh joins to a pseudo-terminal, and the simulator
// plays the converter on the other end with its line model. scripts/test.sh
// runs it under scripts/with-wine-ports.sh with TAVERLIN_LINE_RECEIVER
// naming the receiver of the Windows build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "busy_line_support.h"
#include "child_process.h"
#include "program_support.h"
#include "wine/wine_line.h"

namespace taverlin::tools {
namespace {

// The number after "key=" in `text`, or 0.
uint64_t Field(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + key.size() + 1, nullptr, 10);
}

class BusyLineUnderWine : public testing::TestWithParam<LineRow> {};

TEST_P(BusyLineUnderWine, EveryRecordThatLeftArrivesOnceInOrderWhole) {
    const LineRow& row = GetParam();
    const WineLine line = FindWineLine("TAVERLIN_LINE_RECEIVER");
    // Without a receiver to run there is nothing to check; given one, what
    // is missing around it is a failure, not a reason to skip.
    if (line.program.empty()) GTEST_SKIP() << line.why_not;
    ASSERT_TRUE(line.why_not.empty()) << line.why_not;
    Scratch scratch;
    const std::string ini = BusyLineIni(scratch, row);

    // The library starts first: its start empties the line, which must not
    // cut into the load.
    ChildProcess receiver;
    const bool mixed = LoadPatternOf(row) == sim::load::Pattern::kMixed;
    ASSERT_TRUE(receiver.Start({line.wine, line.program, line.com, "Z:" + ini, mixed ? "mixed" : "uniform"}));
    const auto started = [&] { return receiver.out().find("started") != std::string::npos; };
    ASSERT_TRUE(receiver.WaitFor(started, kWineStartMs)) << receiver.err();

    ChildProcess sim;
    ASSERT_TRUE(sim.Start(BusyLineSimulator(ini, row, {"--device", line.peer}, 200)));
    const auto over = [&] { return sim.err().find(kLoadOver) != std::string::npos; };
    ASSERT_TRUE(sim.WaitFor(over, (kLoadSeconds + 30) * 1000)) << sim.err();
    receiver.Write("over\n");
    const auto reported = [&] { return receiver.out().find("last_us=") != std::string::npos; };
    ASSERT_TRUE(receiver.WaitFor(reported, 30000)) << receiver.out() << receiver.err();
    EXPECT_EQ(receiver.Wait(10000), 0) << receiver.err();
    sim.Stop(5000);

    Received received;
    received.tally.received = Field(receiver.out(), "received");
    received.tally.damaged = Field(receiver.out(), "damaged");
    received.tally.out_of_order = Field(receiver.out(), "out_of_order");
    received.first_us = Field(receiver.out(), "first_us");
    received.last_us = Field(receiver.out(), "last_us");
    received.counters.records_decoded = Field(receiver.out(), "records");
    received.counters.bytes_given_up = Field(receiver.out(), "given_up");
    ExpectEveryRecordArrived(row, sim.err(), received);
}

INSTANTIATE_TEST_SUITE_P(Rows, BusyLineUnderWine, testing::ValuesIn(BusyLineRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
