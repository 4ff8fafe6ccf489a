// The lines taverlin-send reads from standard input, and the timing of
// candump log lines when it is kept (as canplayer does).
//   "123#1122"                           -> the frame
//   "(1436509052.249713) can0 123#1122"  -> the frame, stamped 1436509052249713 us, on can0
//   "# a comment", "", "  "              -> nothing
//   "123#1"                              -> malformed, with the reason
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bus_frame.h"

namespace taverlin::tools {

enum class InputKind { kNothing, kFrame, kMalformed };

struct InputLine {
    InputKind kind = InputKind::kNothing;
    BusFrame frame;
    bool stamped = false;  // a log line: `micros` holds its timestamp
    uint64_t micros = 0;
    std::string bus_name;  // a log line's interface field, else empty
    std::string error;     // why a line is malformed
};

InputLine ParseInputLine(std::string_view text);

// The first stamped frame goes at once; each later one as long after the
// first as their stamps are apart. Stamps that go backwards go at once.
class LogTiming {
public:
    // Microseconds to wait from `now_us` (a monotonic clock) before the
    // frame stamped `stamp_us` goes out.
    int64_t WaitUs(uint64_t stamp_us, int64_t now_us);

private:
    bool started_ = false;
    uint64_t first_stamp_ = 0;
    int64_t first_now_ = 0;
};

}  // namespace taverlin::tools
