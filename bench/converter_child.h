// The converter's side of a receive run, in a child process: bursts of
// FormatConversion records, each burst written once the line has been
// silent for just over the frame gap since the library took the previous
// one. A separate process, so that its work is not counted as the
// library's CPU time.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace bench {

struct ConverterTimes {
    int64_t first_write_ns = 0;  // monotonic clock, shared by both processes
    int64_t last_taken_ns = 0;   // the library had taken the last byte
};

class ConverterChild {
public:
    // Forks the converter; `slave` is the line's slave side, to see when the
    // library has taken a burst.
    ConverterChild(int master, int slave, uint32_t bursts, uint32_t per_burst, bool fd, uint32_t gap_ms);
    // Waits for the child to end and returns when it wrote.
    ConverterTimes Finish();

private:
    pid_t pid_ = -1;
    int report_ = -1;
};

}  // namespace bench
