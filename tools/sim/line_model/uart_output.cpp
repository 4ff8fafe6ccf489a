/*
 * Plays the kept bursts out as one continuous run of characters: Offer adds a burst to the run,
 * and TakeLeft hands over what the clock says has crossed by a given time. Positions in the run,
 * not stored times, link the two, so queued_ and taken_ restart together with the clock when Offer
 * finds bytes_ empty.
 */
#include "sim/line_model/uart_output.h"

#include <algorithm>

#include "sim/line_model/character_group.h"

namespace taverlin::sim {

bool UartOutput::Offer(const std::vector<uint8_t>& burst, int64_t now_ns) {
    if (burst.empty()) return true;
    ++counts_.offered;
    if (bytes_.empty()) {
        // The line has been idle: a new run starts now.
        clock_.Begin(now_ns);
        queued_ = taken_ = 0;
    }
    // Characters that have left the line free their room even before TakeLeft collects them.
    const uint64_t waiting = queued_ - std::min(queued_, clock_.LeftBy(now_ns));
    if (waiting > 0 && waiting + burst.size() > capacity_) {
        ++counts_.dropped;
        return false;
    }
    bytes_.insert(bytes_.end(), burst.begin(), burst.end());
    queued_ += burst.size();
    ends_.push_back(queued_);
    return true;
}

void UartOutput::TakeLeft(int64_t now_ns, std::vector<uint8_t>& out) {
    const uint64_t left = std::min(queued_, clock_.LeftBy(now_ns));
    if (left <= taken_) return;
    // The oldest byte not yet taken has waited longest, so it alone gives the lateness.
    counts_.latest_ns = std::max(counts_.latest_ns, now_ns - clock_.LeftAt(taken_));
    const auto count = static_cast<std::ptrdiff_t>(left - taken_);
    out.insert(out.end(), bytes_.begin(), bytes_.begin() + count);
    bytes_.erase(bytes_.begin(), bytes_.begin() + count);
    taken_ = left;
    while (!ends_.empty() && ends_.front() <= taken_) {
        ends_.pop_front();
        ++counts_.sent;
    }
}

int64_t UartOutput::NextLeaves() const {
    if (bytes_.empty()) return -1;
    // The cap at queued_ keeps a short tail from waiting for a full group.
    return clock_.LeftAt(std::min(taken_ + CharacterGroup(clock_), queued_) - 1);
}

LineCounts UartOutput::counts() const {
    LineCounts counts = counts_;
    counts.waiting = ends_.size();
    return counts;
}

}  // namespace taverlin::sim
