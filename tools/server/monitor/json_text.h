// The small pieces of JSON the feed writes: a string with its escapes, and
// numbers in a form JavaScript reads back exactly (integers below 2^53) or
// to the precision a display needs.
//   JsonString("a\"b\n") -> "\"a\\\"b\\n\""
//   JsonNumber(0.1234567) -> "0.123457"
#pragma once

#include <string>
#include <string_view>

namespace taverlin::server::monitor {

std::string JsonString(std::string_view text);
std::string JsonNumber(double value);

}  // namespace taverlin::server::monitor
