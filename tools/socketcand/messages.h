// The messages a server writes, and their reading by a client.
//   FrameMessage(1700000000000001, 123#1122)    -> "< frame 123 1700000000.000001 1122 >"
//   an extended identifier                      -> 8 digits: "< frame 00000123 ... >"
//   no data                                     -> "< frame 123 1.000000  >" (python-can 4.1
//                                                  reads the data field as the third word,
//                                                  so it must be there, empty, and all bytes
//                                                  must be in that one word)
//   a remote frame of length 3                  -> "< rtr 123 1.000000 3 >"
//   CAN FD with the bit-rate switch             -> "< fdframe 123 1.000000 1 AABB >"
//   ErrorMessage("bad") -> "< error bad >"; '<', '>' and unprintable bytes become '?'
//   SendCommand(123#1122) -> "< send 123 2 11 22 >"; remote: "< sendrtr 123 3 >";
//   CAN FD -> "< fdsend 123 1 AA BB >"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bus_frame.h"

namespace taverlin::socketcand {

std::string FrameMessage(uint64_t micros, const tools::BusFrame& frame);
// A frame message with this server's mark for a frame that a client sent:
// "< frame 123 1.000000 1122 >" -> "< frame 123 1.000000 1122 tx >".
std::string TxMarked(std::string_view message);
std::string ErrorMessage(std::string_view text);
// A message of decimal numbers: NumbersMessage("stat", {1, 2}) -> "< stat 1 2 >".
std::string NumbersMessage(std::string_view word, const std::vector<uint64_t>& numbers);
std::string SendCommand(const tools::BusFrame& frame);

// Reads the text between the brackets of a frame, rtr or fdframe message.
// False for any other message.
bool ParseFrameMessage(std::string_view text, uint64_t& micros, tools::BusFrame& frame);

}  // namespace taverlin::socketcand
