// The fields of socketcand messages, shared by the commands a server reads
// and the frames a client reads.
//   Words(" send 123  0 ") -> "send", "123", "0"
//   ParseHex("7f", 2) -> 0x7F; "", "7g" and more than the digits -> rejected
//   ParseIdentifier("123") -> 0x123; "00000123" -> extended 0x123;
//                   "80000123" -> extended 0x123; "800" -> extended 0x800
//   ParseData({"1", "F1", "AABB"}) -> 01 F1 AA BB; {"-1", "-80"} -> FF 80
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bus_frame.h"
#include "common/can_text.h"

namespace taverlin::socketcand {

std::vector<std::string_view> Words(std::string_view text);

using tools::ParseHex;

// Read as socketcand reads them (a number of up to eight hex digits): eight
// digits name an extended identifier even when the value is small, with or
// without SocketCAN's extended flag (bit 31) set; fewer name a standard one,
// or an extended one above 7FF. False with a message in `error`.
bool ParseIdentifier(std::string_view word, uint32_t& id, std::string& error);

// Data bytes from word `from` on into `frame` (data and len): words of 1-2
// digits are one byte each, longer ones hold pairs run together, and a
// negative number is the byte of that signed char (SavvyCAN writes FF as
// -1), from -1 to -80.
bool ParseData(const std::vector<std::string_view>& words, size_t from, size_t capacity, tools::BusFrame& frame,
               std::string& error);

}  // namespace taverlin::socketcand
