// Bytes from the operating system's random source, for secrets: the
// kernel's /dev/urandom on POSIX, RtlGenRandom on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace taverlin::server::monitor {

// False with a message in `error` when the source cannot give them.
bool SystemRandom(uint8_t* bytes, size_t size, std::string& error);

}  // namespace taverlin::server::monitor
