// Wall-clock microseconds as an ISO-8601 UTC time to the millisecond, for
// log lines: the same on every system and in every time zone, and sorted
// as text as in time.
//   0                -> "1970-01-01T00:00:00.000Z"
//   1798925401123456 -> "2027-01-02T21:30:01.123Z"
#pragma once

#include <cstdint>
#include <string>

namespace taverlin::tools {

std::string UtcStamp(uint64_t micros);

}  // namespace taverlin::tools
