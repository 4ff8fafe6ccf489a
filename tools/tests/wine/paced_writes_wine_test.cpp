// One program's frames through the Windows build: taverlin-line-sender runs
// under Wine and sends through TAVERLIN.dll on a COM port that
// scripts/with-wine-ports.sh joins to a pseudo-terminal, and the simulator
// plays the converter on the other end with its line timing. The rows at
// 921600 baud, where the gap rather than the character time sets the pace.
// scripts/test.sh runs it with TAVERLIN_LINE_SENDER naming the sender of the
// Windows build.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "child_process.h"
#include "paced_frames.h"
#include "paced_writes_support.h"
#include "program_support.h"
#include "wine/wine_line.h"

namespace taverlin::tools {
namespace {

std::vector<PacedRow> FastRows() {
    std::vector<PacedRow> rows;
    for (const PacedRow& row : PacedRows())
        if (row.baud == 921600) rows.push_back(row);
    return rows;
}

class PacedWritesUnderWine : public testing::TestWithParam<PacedRow> {};

TEST_P(PacedWritesUnderWine, EveryFrameReachesTheBusApartAndAsSent) {
    const PacedRow& row = GetParam();
    const WineLine line = FindWineLine("TAVERLIN_LINE_SENDER");
    // Without a sender to run there is nothing to check; given one, what is
    // missing around it is a failure, not a reason to skip.
    if (line.program.empty()) GTEST_SKIP() << line.why_not;
    ASSERT_TRUE(line.why_not.empty()) << line.why_not;
#ifdef TAVERLIN_WRITE_LOG_I386
    const std::string write_log = TAVERLIN_WRITE_LOG_I386;
#else
    const std::string write_log;
#endif
    // The writer's clock gives the verdict; without it there is none.
    if (write_log.empty()) GTEST_SKIP() << "no write log for 32-bit Wine: the build needs g++-multilib";
    Scratch scratch;
    const std::string ini = PacedIni(scratch, row);
    const std::vector<BusFrame> frames = PacedFrames(row.mode, row.fd, kPacedFrames);
    const std::string log = scratch.Path("writes.log");
    ExpectPacedRun([&]() -> PacedVerdict {
        ChildProcess sim;
        if (!sim.Start(PacedSimulator(ini, {"--device", line.peer}))) return PacedVerdict::Failed("no simulator");
        if (!sim.WaitFor([&] { return sim.err().find("line timing") != std::string::npos; }, kLimitMs)) {
            return PacedVerdict::Failed("the simulator did not start: " + sim.err());
        }
        std::remove(log.c_str());
        ChildProcess sender;
        const Environment logged{
            {"LD_PRELOAD", write_log}, {"TAVERLIN_WRITE_LOG_DEVICE", line.device}, {"TAVERLIN_WRITE_LOG_FILE", log}};
        if (!sender.Start({line.wine, line.program, line.com, "Z:" + ini, row.single_calls ? "single" : "batch"},
                          logged)) {
            return PacedVerdict::Failed("no sender");
        }
        if (sender.Wait(kWineStartMs) != 0)
            return PacedVerdict::Failed("the sender failed: " + sender.out() + sender.err());
        PacedVerdict verdict;
        verdict.too_close = WritesCloserThanTheGap(log, row.baud, frames.size());
        CheckTheBus(sim, row, frames, verdict);
        return verdict;
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, PacedWritesUnderWine, testing::ValuesIn(FastRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
