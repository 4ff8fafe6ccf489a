// candump's timestamp modes (-t), for the times taverlin-dump prints.
//   absolute (a)  "(1436509052.249713)"          seconds since the epoch
//   delta (d)     "(000.012500)"                 since the frame before; 0 for the first
//   zero (z)      "(001.500000)"                 since the first frame
//   date (A)      "(2015-07-10 06:17:32.249713)" local date and time
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace taverlin::tools {

enum class StampMode { kAbsolute, kDelta, kZero, kDate };

// "a", "d", "z" or "A"; false for anything else.
bool ParseStampMode(std::string_view text, StampMode& mode);

class TimeStamp {
public:
    explicit TimeStamp(StampMode mode) : mode_(mode) {}

    // The bracketed time of a frame received at `micros` (microseconds since
    // the epoch); frames come in the order they are printed.
    std::string Next(uint64_t micros);

private:
    StampMode mode_;
    bool started_ = false;
    uint64_t first_ = 0;
    uint64_t previous_ = 0;
};

}  // namespace taverlin::tools
