#include "paced_writes_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "common/can_text.h"
#include "paced_frames.h"

namespace taverlin::tools {
namespace {

constexpr const char* kSim = TAVERLIN_SIM_PROGRAM;

}  // namespace

void PrintTo(const PacedRow& row, std::ostream* out) { *out << row.name; }

// Every row as one batch; a call at a time where the line is fast, so that
// the gap rather than the character time sets the pace (a mode that a
// silence delimits, one that the length does, and Modbus), and once where
// it is slow with the longest records.
const std::vector<PacedRow>& PacedRows() {
    static const std::vector<PacedRow> rows{
        {"transparent_115200_batch", 1, false, 115200, false},
        {"transparent_with_id_115200_batch", 2, false, 115200, false},
        {"format_conversion_115200_batch", 3, false, 115200, false},
        {"format_conversion_fd_115200_batch", 3, true, 115200, false},
        {"modbus_115200_batch", 4, false, 115200, false},
        {"transparent_921600_batch", 1, false, 921600, false},
        {"transparent_with_id_921600_batch", 2, false, 921600, false},
        {"format_conversion_921600_batch", 3, false, 921600, false},
        {"format_conversion_fd_921600_batch", 3, true, 921600, false},
        {"modbus_921600_batch", 4, false, 921600, false},
        {"format_conversion_fd_115200_single_calls", 3, true, 115200, true},
        {"transparent_921600_single_calls", 1, false, 921600, true},
        {"format_conversion_fd_921600_single_calls", 3, true, 921600, true},
        {"modbus_921600_single_calls", 4, false, 921600, true}};
    return rows;
}

std::string PacedIni(Scratch& scratch, const PacedRow& row) {
    return scratch.Ini("c.ini", {"[UART]", "baud=" + std::to_string(row.baud), "[CAN]",
                                 "can_id=" + std::to_string(kTransparentId), row.fd ? "type=1" : "type=0",
                                 "[FORWARD]", "mode=" + std::to_string(row.mode), "can_id_len=2", "can_id_offset=0",
                                 "uart_frame_timeout=2"});
}

std::vector<std::string> PacedSimulator(const std::string& ini, const std::vector<std::string>& line) {
    std::vector<std::string> argv{kSim, "--config", ini, "--line-timing"};
    argv.insert(argv.end(), line.begin(), line.end());
    return argv;
}

std::string WhatDiffersOnTheBus(ChildProcess& sim, const PacedRow& row, const std::vector<BusFrame>& sent) {
    // The sender has closed the port, which waits until its bytes have left
    // the line. Merged writes show as fewer frames, so the wait may end at
    // the limit; the log is read as far as it goes.
    sim.WaitFor([&] { return Lines(sim.out()).size() >= sent.size(); }, kLimitMs);
    if (sim.Stop(kLimitMs) != 0) return "the simulator failed: " + sim.err();
    std::vector<BusFrame> got;
    for (const std::string& line : Lines(sim.out())) {
        LogEntry entry;
        std::string why;
        if (!ParseLogLine(line, entry, &why)) return line + ": " + why;
        got.push_back(entry.frame);
    }
    const std::string counts = LastCounts(sim.err());
    std::printf("%s: %s\n", row.name, counts.c_str());
    for (size_t i = 0; i < std::min(got.size(), sent.size()); ++i) {
        if (got[i] != sent[i]) {
            return "frame " + std::to_string(i) + " reached the bus as " + FormatFrame(got[i]) + ", sent as " +
                   FormatFrame(sent[i]);
        }
    }
    if (got.size() != sent.size()) {
        return std::to_string(got.size()) + " frames reached the bus of " + std::to_string(sent.size());
    }
    // In FormatConversion the record size cuts writes that the converter
    // took as one burst apart again, so there the frames alone tell.
    if (row.mode != 3 && LineCount(counts, "merged") != 0) return "writes merged: " + counts;
    return "";
}

void ExpectPacedRun(const std::function<std::string()>& attempt) {
    // A simulator that a busy machine holds up looks at the line late and
    // sees a merge the line never had; a pacing fault shows on every run.
    constexpr int kAttempts = 3;
    std::string differs = attempt();
    for (int tried = 1; tried < kAttempts && !differs.empty(); ++tried) {
        std::printf("again, after: %s\n", differs.c_str());
        differs = attempt();
    }
    EXPECT_EQ(differs, "");
}

}  // namespace taverlin::tools
