#include "dump_view/line_seconds.h"

#include <algorithm>

namespace taverlin::tools {

void LineSeconds::Add(uint64_t micros, uint64_t bytes) {
    if (!started_) first_micros_ = micros;
    // Seconds from the first frame: a short burst is one second's, wherever
    // the clock's seconds turn.
    const uint64_t second = micros > first_micros_ ? (micros - first_micros_) / 1000000 : 0;
    if (!started_ || second > second_) {
        closed_ = Totals();
        started_ = true;
        second_ = second;
        second_bytes_ = 0;
    }
    second_bytes_ += bytes;
}

LineSeconds::Summary LineSeconds::Totals() const {
    Summary totals = closed_;
    if (!started_) return totals;
    ++totals.busy;
    totals.full += Full(second_bytes_) ? 1 : 0;
    totals.bytes += second_bytes_;
    totals.peak = std::max(totals.peak, second_bytes_);
    return totals;
}

}  // namespace taverlin::tools
