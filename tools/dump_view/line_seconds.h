// The line's time second by second from the first frame's stamp: a run's idle
// time does not dilute what the line carried while frames came, and the
// seconds in which it was full are counted. Capacity 11520 bytes/s:
//   5 seconds of 11520 bytes, then 10 idle seconds -> 5 busy, 5 full, peak 11520
//   3 frames of 13 bytes in one second             -> 1 busy, 0 full, peak 39
#pragma once

#include <cstdint>

namespace taverlin::tools {

class LineSeconds {
public:
    // A second is full from this share of the line on: the converter drops
    // frames when the bus offers more than the line carries, and a full
    // line never quite reaches 100 % by the stamps.
    static constexpr double kFullShare = 0.95;

    explicit LineSeconds(uint64_t bytes_per_second) : capacity_(bytes_per_second) {}

    // The line bytes of a frame stamped `micros`; a stamp earlier than the
    // current second counts in the current one.
    void Add(uint64_t micros, uint64_t bytes);

    struct Summary {
        uint32_t busy = 0;  // seconds that had frames
        uint32_t full = 0;  // of them, seconds the line was full
        uint64_t bytes = 0;
        uint64_t peak = 0;  // bytes of the busiest second
    };
    Summary Totals() const;

private:
    bool Full(uint64_t bytes) const {
        return static_cast<double>(bytes) >= kFullShare * static_cast<double>(capacity_);
    }

    uint64_t capacity_;
    bool started_ = false;
    uint64_t first_micros_ = 0;
    uint64_t second_ = 0;
    uint64_t second_bytes_ = 0;
    Summary closed_;
};

}  // namespace taverlin::tools
