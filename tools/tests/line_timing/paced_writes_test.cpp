// One program's frames through the simulator's line model with a frame gap
// of 2 ms: a thousand of them, sent as one batch or a call at a time, must
// reach the bus as the frames they were, in order, none joined to the one
// before at the converter. In the modes that a silence delimits, a write
// that came within the gap would make one frame of two; in format
// conversion, the converter would take them as one burst. A few seconds a
// row.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_P(PacedWrites, EveryFrameReachesTheBusApartAndAsSent) {
    // The plain build checks the timing; a sanitizer slows the simulator's
    // line model past the gap that it measures.
    if (kSanitized) GTEST_SKIP() << "the line model's timing needs a build without a sanitizer";
    const PacedRow& row = GetParam();
    Scratch scratch;
    const std::string ini = PacedIni(scratch, row);
    const std::vector<BusFrame> frames = PacedFrames(row.mode, row.fd, kPacedFrames);
    ExpectPacedRun([&]() -> std::string {
        ChildProcess sim;
        if (!sim.Start(PacedSimulator(ini, {"--com", std::to_string(kPort)}))) return "no simulator";
        if (MapAnnouncedDevice(sim, kPort).empty()) return "no device: " + sim.err();
        {
            CanChannel channel;
            std::string error;
            if (!channel.Open(kPort, ini, error)) return error;
            // A simulator just started looks at the line late for a moment
            // (it is still being scheduled in); a converter that has run for
            // long does not.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const size_t sent = SendPaced(channel, frames, row.single_calls);
            if (sent != frames.size()) return std::to_string(sent) + " frames sent";
        }  // the close lets the last frames leave the line
        return WhatDiffersOnTheBus(sim, row, frames);
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, PacedWrites, testing::ValuesIn(PacedRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
