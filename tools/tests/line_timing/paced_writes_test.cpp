// One program's frames through the simulator's line model with a frame gap
// of 2 ms: a thousand of them, sent as one batch or a call at a time, must
// leave the program apart by the gap (by its own clock: the test program's
// write() logs them) and reach the bus as the frames they were, in order,
// none joined to the one before at the converter. In the modes that a
// silence delimits, a write that came within the gap would make one frame
// of two; in format conversion, the converter would take them as one
// burst. A few seconds a row.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "child_process.h"
#include "cli/can_channel.h"
#include "paced_frames.h"
#include "paced_writes_support.h"
#include "program_support.h"
#include "write_log/write_log.h"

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
    const std::string log = scratch.Path("writes.log");
    ExpectPacedRun([&]() -> PacedVerdict {
        PacedVerdict verdict;
        ChildProcess sim;
        if (!sim.Start(PacedSimulator(ini, {"--com", std::to_string(kPort)})))
            return PacedVerdict::Failed("no simulator");
        const std::string device = MapAnnouncedDevice(sim, kPort);
        if (device.empty()) return PacedVerdict::Failed("no device: " + sim.err());
        std::remove(log.c_str());
        if (!StartWriteLog(device.c_str(), log.c_str())) return PacedVerdict::Failed("no write log for " + device);
        {
            CanChannel channel;
            std::string error;
            if (!channel.Open(kPort, ini, error)) verdict.failed = error;
            // A simulator just started looks at the line late for a moment
            // (it is still being scheduled in); a converter that has run for
            // long does not.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const size_t sent = verdict.failed.empty() ? SendPaced(channel, frames, row.single_calls) : 0;
            if (verdict.failed.empty() && sent != frames.size()) verdict.failed = std::to_string(sent) + " frames sent";
        }  // the close lets the last frames leave the line
        StopWriteLog();
        if (!verdict.failed.empty()) return verdict;
        verdict.too_close = WritesCloserThanTheGap(log, row.baud, frames.size());
        CheckTheBus(sim, row, frames, verdict);
        return verdict;
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, PacedWrites, testing::ValuesIn(PacedRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
