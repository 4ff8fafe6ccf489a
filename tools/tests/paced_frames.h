// The frames that one program sends in the checks that its writes reach the
// converter apart: for each conversion mode, frames it carries to the bus
// unchanged, numbered by their data, and how the program sends them. No
// test framework, so that a Windows program can use it too.
//   mode 1 -> 123#<1-8 bytes>              (the identifier is CAN/can_id)
//   mode 2 -> 1nn#<1-8 bytes>              (2 identifier bytes first)
//   mode 3 classic -> lengths 0-8, every third extended
//   mode 3 CAN FD  -> every CAN FD length, every other one switching rate
//   mode 4 -> 0aa#0003rrrr00cc             (read holding registers, address aa)
// Data bytes 0-3 carry the frame's number, as the bus load's frames do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/can_channel.h"
#include "common/bus_frame.h"

namespace taverlin::tools {

constexpr size_t kPacedFrames = 1000;
// CAN/can_id of the transparent mode: the identifier of every frame it
// builds from the line.
constexpr uint32_t kTransparentId = 0x123;

std::vector<BusFrame> PacedFrames(uint16_t mode, bool fd, size_t count);

// Sends `frames` as one batch or with a call for each; the number sent.
size_t SendPaced(CanChannel& channel, const std::vector<BusFrame>& frames, bool single_calls);

}  // namespace taverlin::tools
