// The PORT argument of the command-line tools: a device index, given as the
// COM-port number or name, case-insensitive.
//   "3" -> 3, "COM3" -> 3, "com31" -> 31
//   "32", "COM", "COM-1", "3x", "" -> rejected (the library serves COM0-COM31)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace taverlin::tools {

bool ParsePortName(std::string_view text, uint32_t& index, std::string* error);

// PORT with a device path allowed too: a word with a '/' in it is one,
// which the tools serve as device index 0.
//   "COM3" -> 3, device ""; "/dev/ttyUSB0" -> 0, device "/dev/ttyUSB0"
bool ParsePortOrDevice(std::string_view text, uint32_t& index, std::string& device, std::string* error);

}  // namespace taverlin::tools
