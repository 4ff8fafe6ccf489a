// Whether a candump log played with its timing (-r) asks more of the line
// than it carries: each frame holds the line for the time the library's
// write pacing gives it (FrameLineNs), and once the frames so far need more
// of it than their stamps leave, the log plays slower than it was logged.
// Said once, when it shows:
//   100 frames 1 ms apart, 12 ms of line each
//     -> "the log needs 1000 frames/s, the line carries about 83: it plays about 12.0 times slower"
#pragma once

#include <cstdint>
#include <string>

namespace taverlin::tools {

class LogPace {
public:
    // The frame stamped `stamp_us` that holds the line `line_ns`. The
    // warning the first time the log is seen to need more than the line
    // carries, else empty.
    std::string Add(uint64_t stamp_us, uint64_t line_ns);

private:
    // Fewer frames say little about a log's rate: a pair logged close
    // together is no load.
    static constexpr uint64_t kFramesToJudge = 20;
    // Stamps and pacing differ by a little anyway.
    static constexpr double kSlowerToSay = 1.1;

    uint64_t frames_ = 0;
    uint64_t first_stamp_us_ = 0;
    uint64_t line_ns_before_ = 0;  // of the frames before the latest
    bool said_ = false;
};

}  // namespace taverlin::tools
