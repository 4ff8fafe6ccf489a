// The secret the monitor asks of every request: 128 random bits as 32 hex
// digits, new at each start, or the first line of a file (--http-token-file)
// so that a bookmark outlives a restart.
#pragma once

#include <string>

namespace taverlin::server::monitor {

constexpr size_t kTokenBytes = 16;

// From the file when `path` is not empty, else random; false with a
// message in `error` (an unreadable or empty file, characters a URL would
// have to escape, no random source).
bool MakeToken(const std::string& path, std::string& token, std::string& error);

}  // namespace taverlin::server::monitor
