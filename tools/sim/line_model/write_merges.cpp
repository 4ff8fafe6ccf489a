#include "sim/line_model/write_merges.h"

#include <algorithm>

namespace taverlin::sim {

void WriteMerges::Looked(uint64_t waiting) {
    if (waiting > left_) starts_.push_back(taken_ + left_);
    left_ = waiting;
}

void WriteMerges::Took(uint64_t count, bool joined) {
    const uint64_t end = taken_ + count;
    while (!starts_.empty() && starts_.front() < end) {
        // A write that begins inside the bytes taken at once is part of the
        // burst they go into.
        if (joined || starts_.front() > taken_) ++merged_;
        starts_.pop_front();
    }
    taken_ = end;
    left_ -= std::min(left_, count);
}

}  // namespace taverlin::sim
