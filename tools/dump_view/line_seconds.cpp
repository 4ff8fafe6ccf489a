#include "dump_view/line_seconds.h"

#include <algorithm>

namespace taverlin::tools {

void LineSeconds::Add(uint64_t micros, uint64_t bytes) {
    const uint64_t second = micros / 1000000;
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
