// The server's log: one line on standard error per event, flushed at once,
// so that a supervisor (systemd's journal, a test) sees it as it happens,
// each stamped with the UTC time to the millisecond, so that a log kept in
// a file tells when a client came and went:
//   2027-01-02T21:30:01.123Z taverlin-server: 127.0.0.1:41116 connected
#pragma once

#include <cstdio>
#include <string>

#include "common/utc_stamp.h"
#include "common/wall_clock.h"

namespace taverlin::server {

inline void Log(const std::string& line) {
    std::fprintf(stderr, "%s taverlin-server: %s\n", tools::UtcStamp(tools::WallClockMicros()).c_str(), line.c_str());
    std::fflush(stderr);
}

}  // namespace taverlin::server
