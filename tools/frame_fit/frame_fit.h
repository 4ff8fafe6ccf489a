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
//
// A CAN FD converter (CAN/type 1) carries classic frames too: its bus is a
// CAN FD bus, on which classic frames are at home. Where the line says which
// kind a frame is (FormatConversion's information byte) a classic frame
// stays classic; where it does not, the converter's settings make every
// frame CAN FD. The library hands a CAN FD configuration's frames to the
// program over its CAN FD queue, so there a classic data frame arrives as a
// CAN FD frame. CAN FD converter:
//   FormatConversion  123#AABB -> bus: (nothing lost)
//                              -> program: "a classic frame arrives as a CAN FD frame (CAN/type 1)"
//   Transparent       123#AABB -> bus: "a classic frame arrives as a CAN FD frame (CAN/type 1)"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bus_frame.h"
#include "config/converter_config.h"

namespace taverlin::tools {

// One phrase per loss, in the order kind, identifier, flags, length, data,
// frame count; empty when the frame arrives whole.
std::vector<std::string> FrameLosses(const BusFrame& frame, const ConverterConfig& config);

// The same for a frame on the bus on its way to the program: the converter
// sends it on the line as the simulator's codec does, and the library
// decodes those bytes by the configuration. Classic converter:
//   TransparentWithId can_id_len 2, 001ABCDE#11
//                     -> "identifier 0x1ABCDE arrives as 0x4DE", "the extended flag is dropped"
std::vector<std::string> HostLosses(const BusFrame& frame, const ConverterConfig& config);

// How long the library's write pacing holds the line for the frame: the
// bytes it writes for it at UART/baud and the port's character bits, then
// the FORWARD/uart_frame_timeout gap and the pacer's margin. A Modbus
// segment counts as a message of its own (the library writes a message
// when its last segment comes, so a long message costs less than this);
// a frame the library writes nothing for costs nothing.
//   FormatConversion, 115200 baud 8N1, timeout 10: 13 bytes -> 1128473 + 11000000 ns
uint64_t FrameLineNs(const BusFrame& frame, const ConverterConfig& config);

// The phrases joined with "; " for one message line.
std::string JoinLosses(const std::vector<std::string>& losses);

}  // namespace taverlin::tools
