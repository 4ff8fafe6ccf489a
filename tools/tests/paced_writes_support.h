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

// FORWARD/uart_frame_timeout of the rows.
constexpr uint32_t kPacedGapMs = 2;

std::string PacedIni(Scratch& scratch, const PacedRow& row);

// The simulator on `line` ("--com N", or "--device PATH").
std::vector<std::string> PacedSimulator(const std::string& ini, const std::vector<std::string>& line);

// What one run found: whether it could be made; from the writer's own clock (write_log.h), the first
// write that began closer than the gap to the one before; from the
// simulator's bus, the first frame that differs from what was sent. Each
// empty when there is nothing to say.
struct PacedVerdict {
    static PacedVerdict Failed(const std::string& why) { return PacedVerdict{why, "", "", false}; }
    std::string failed;  // the run could not be made
    std::string too_close;
    std::string bus;
    bool bus_joined = false;  // the bus shows writes joined
};

// The writes in the log at `log_path`, one per frame of `frames`: each must
// begin at least the gap and a converter's millisecond tick after the
// bytes before it left the line (the write's return plus their characters'
// time at `baud`, 8N1). Empty when they all do.
std::string WritesCloserThanTheGap(const std::string& log_path, uint32_t baud, size_t frames);

// What differs between `sent` and the simulator's bus (each frame once,
// whole and in order, and outside FormatConversion no write reaching the
// converter before the one ahead of it had ended). Stops the simulator.
void CheckTheBus(ChildProcess& sim, const PacedRow& row, const std::vector<BusFrame>& sent, PacedVerdict& verdict);

// Runs `attempt` (a fresh simulator and sender) and expects the writer's
// clock to show every write apart and the bus to show every frame as sent.
// A bus that shows writes joined which the writer's clock shows apart was
// read late by a simulator that the machine held up: that run is tried
// again, and when every run was read late, only the writer's clock gives
// the verdict.
void ExpectPacedRun(const std::function<PacedVerdict()>& attempt);

}  // namespace taverlin::tools
