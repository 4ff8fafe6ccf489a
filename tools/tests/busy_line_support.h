// What the busy-line checks of both builds share: the rows (classic and
// CAN FD at two baud rates, two of them again through a USB adapter's
// packets), the converter's INI file, the simulator's command line offering
// half as much again as the line carries, and the verdict on what a
// receiver got against what left the converter.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "load_receiver.h"
#include "program_support.h"

namespace taverlin::tools {

constexpr int kLoadSeconds = 3;
constexpr const char* kLoadOver = "(bus load over)";

struct LineRow {
    const char* name;
    uint32_t baud;
    bool fd;
    bool usb = false;  // the host reads through the simulator's USB adapter
};

void PrintTo(const LineRow& row, std::ostream* out);

const std::vector<LineRow>& BusyLineRows();

// The converter's INI file for `row`, in `scratch`, with a frame gap of
// `gap_ms`.
std::string BusyLineIni(Scratch& scratch, const LineRow& row, uint32_t gap_ms = 2);

// The bus load of `row`: on a CAN FD bus classic and CAN FD frames of
// every length, mixed.
sim::load::Pattern LoadPatternOf(const LineRow& row);

// Records per second that the line of `row` carries.
uint32_t LineCapacity(const LineRow& row);

// The simulator on `line` ("--com N" for a pseudo-terminal of its own, or
// "--device PATH"), with the bus load starting `delay_ms` after its start
// and lasting `load_seconds`, of the pattern LoadPatternOf gives.
std::vector<std::string> BusyLineSimulator(const std::string& ini, const LineRow& row,
                                           const std::vector<std::string>& line, uint32_t delay_ms,
                                           uint32_t load_seconds = kLoadSeconds);

// Every record that left the converter (the simulator's last count line in
// `sim_err`) arrived once, in order and whole, at about the line's pace.
void ExpectEveryRecordArrived(const LineRow& row, const std::string& sim_err, const Received& received);

}  // namespace taverlin::tools
