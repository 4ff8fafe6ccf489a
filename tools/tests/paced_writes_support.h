// What the checks that one program's frames reach the converter apart share,
// natively and through the Windows build: the rows (every conversion mode at
// two baud rates, sent as one batch or a call at a time), the converter's
// INI file with a frame gap of 2 ms, the simulator with its line timing, and
// the verdict on the frames on its bus.
#pragma once

#include <cstdint>
#include <ostream>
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

// The simulator's bus got `sent`, each frame once, whole and in order, and
// no write reached the converter before the one ahead of it had ended.
// Stops the simulator.
void ExpectTheFramesOnTheBusAsSent(ChildProcess& sim, const std::vector<BusFrame>& sent);

}  // namespace taverlin::tools
