// The text forms of CAN frames that can-utils users type and read.
//
// Frames (cansend syntax in, candump syntax out; hex digits in either case,
// printed in upper case; a '.' may stand between data bytes on input):
//   123#1122                 standard id 0x123, 2 data bytes 11 22
//   12345678#R               extended id 0x12345678, remote, len 0
//   123#R3                   remote frame with len 3 (0-8)
//   123#                     data frame without data
//   123#1122334455667788_E   classic, 8 data bytes, DLC code E (9-F, only with 8 bytes)
//   123##1AABB               CAN FD, flags 1 (bit-rate switch), data AA BB,
//                            len padded to a valid CAN FD length with zeros:
//                            9 bytes -> len 12 (flags bits other than 0 are dropped)
// Rejected: an id of other than 3 or 8 hex digits, 3 digits above 7FF,
// 8 digits above 1FFFFFFF, an odd number of data digits, more than 8 (64)
// data bytes, a remote length above 8, a DLC suffix without 8 data bytes.
//
// Log lines (candump -L): "(1436509052.249713) can0 123#1122" -> time
// 1436509052249713 us, interface "can0", the frame; the time has exactly six
// digits after the point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bus_frame.h"

namespace taverlin::tools {

// False with a message in `error` (when given) for a malformed frame.
bool ParseFrame(std::string_view text, BusFrame& frame, std::string* error);
std::string FormatFrame(const BusFrame& frame);

struct LogEntry {
    uint64_t micros = 0;  // the timestamp, in microseconds
    std::string interface;
    BusFrame frame;
};

// Surrounding white space (and a line end) is ignored.
bool ParseLogLine(std::string_view line, LogEntry& entry, std::string* error);
std::string FormatLogLine(uint64_t micros, std::string_view interface, const BusFrame& frame);

// 1 to `max_digits` hex digits, either case: "7ff" -> 0x7FF; "", "12G" -> false.
bool ParseHex(std::string_view digits, size_t max_digits, uint32_t& value);

// Line bytes for people: 01 23 AA -> "01 23 AA".
std::string HexBytes(const uint8_t* bytes, size_t count);

}  // namespace taverlin::tools
