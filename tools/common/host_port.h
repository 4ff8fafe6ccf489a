// HOST:PORT as the tools and the server take it; an IPv6 address goes in
// brackets.
//   "127.0.0.1:29536" -> host 127.0.0.1, port 29536
//   "[::1]:29536"     -> host ::1
//   "::1:5", ":5", "h:65536", "h" -> false
#pragma once

#include <cstdint>
#include <string>

namespace taverlin::tools {

// False for text that is not HOST:PORT with a port of 0 to 65535.
bool ParseHostPort(const std::string& text, std::string& host, uint16_t& port);

}  // namespace taverlin::tools
