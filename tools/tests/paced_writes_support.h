// What the checks that one program's frames reach the converter apart share,
// natively and through the Windows build: the rows (every conversion mode at
// two baud rates, sent as one batch or a call at a time), the converter's
// INI file with a frame gap of 2 ms, the simulator with its line timing, and
// the verdict on the frames on its bus.
#pragma once

#include <cstdint>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/bus_frame.h"
#include "program_support.h"

namespace taverlin::tools {

struct PacedRow {
    const char* name;
    uint16_t mode;  // FORWARD/mode
    bool fd;        // CAN/type 1
    uint32_t baud;
    bool single_calls;
};

void PrintTo(const PacedRow& row, std::ostream* out);

const std::vector<PacedRow>& PacedRows();

std::string PacedIni(Scratch& scratch, const PacedRow& row);

// The simulator on `line` ("--com N", or "--device PATH").
std::vector<std::string> PacedSimulator(const std::string& ini, const std::vector<std::string>& line);

// What differs between `sent` and the simulator's bus (each frame once,
// whole and in order, and outside FormatConversion no write reaching the
// converter before the one ahead of it had ended); empty when nothing does.
// Stops the simulator.
std::string WhatDiffersOnTheBus(ChildProcess& sim, const PacedRow& row, const std::vector<BusFrame>& sent);

// Runs `attempt` (a fresh simulator and sender, returning what differed),
// once more when it finds a difference, and expects the last run to find
// none.
void ExpectPacedRun(const std::function<std::string()>& attempt);

}  // namespace taverlin::tools
