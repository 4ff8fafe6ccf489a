// What a frame loses on its way to the bus: the library encodes it for the
// configured conversion mode, the converter builds bus frames from those
// bytes, and every difference between the frame sent and what arrives is
// named. Classic converter (CAN/type 0), identifier width of the mode 2 bytes:
//   FormatConversion  123#1122          -> (nothing lost)
//   Transparent       CAN/can_id 0x100, 123#1122
//                                        -> "identifier 0x123 arrives as 0x100"
//   TransparentWithId can_id_len 1, 12345678#11
//                                        -> "identifier 0x12345678 arrives as 0x78",
//                                           "the extended flag is dropped"
//   any mode          123##1AABB (CAN FD) -> "a CAN FD frame on a classic CAN bus (CAN/type 0)", ...
//   FORWARD/mode 0    anything           -> "not sent: FORWARD/mode 0 converts nothing"
// In Modbus only what identifies the message is compared (identifier, its
// format, remote flag, frame kind): the converter segments the payload anew.
#pragma once

#include <string>
#include <vector>

#include "common/bus_frame.h"
#include "config/converter_config.h"

namespace taverlin::tools {

// One phrase per loss, in the order kind, identifier, flags, length, data,
// frame count; empty when the frame arrives whole.
std::vector<std::string> FrameLosses(const BusFrame& frame, const ConverterConfig& config);

// The phrases joined with "; " for one message line.
std::string JoinLosses(const std::vector<std::string>& losses);

}  // namespace taverlin::tools
