// One program's frames through the simulator's line model with a frame gap
// of 2 ms: a thousand of them, sent as one batch or a call at a time, must
// reach the bus as the frames they were, in order, none joined to the one
// before at the converter. In the modes that a silence delimits, a write
// that came within the gap would make one frame of two; in format
// conversion, the converter would take them as one burst. A few seconds a
// row.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "cli/can_channel.h"
#include "paced_frames.h"
#include "paced_writes_support.h"
#include "program_support.h"

namespace taverlin::tools {
namespace {

constexpr uint32_t kPort = 7;

class PacedWrites : public testing::TestWithParam<PacedRow> {};

TEST_P(PacedWrites, EveryFrameReachesTheBusApartAndAsSent) {
    const PacedRow& row = GetParam();
    Scratch scratch;
    const std::string ini = PacedIni(scratch, row);
    ChildProcess sim;
    ASSERT_TRUE(sim.Start(PacedSimulator(ini, {"--com", std::to_string(kPort)})));
    ASSERT_FALSE(MapAnnouncedDevice(sim, kPort).empty()) << sim.err();
    const std::vector<BusFrame> frames = PacedFrames(row.mode, row.fd, kPacedFrames);
    {
        CanChannel channel;
        std::string error;
        ASSERT_TRUE(channel.Open(kPort, ini, error)) << error;
        ASSERT_EQ(SendPaced(channel, frames, row.single_calls), frames.size());
    }  // the close lets the last frames leave the line
    ExpectTheFramesOnTheBusAsSent(sim, frames);
}

INSTANTIATE_TEST_SUITE_P(Rows, PacedWrites, testing::ValuesIn(PacedRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
