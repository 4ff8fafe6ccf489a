// The server's log: one line on standard error per event, flushed at once,
// so that a supervisor (systemd's journal, a test) sees it as it happens.
#pragma once

#include <cstdio>
#include <string>

namespace taverlin::server {

inline void Log(const std::string& line) {
    std::fprintf(stderr, "taverlin-server: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace taverlin::server
