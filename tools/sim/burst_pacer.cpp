/*
 * Queues bursts and releases the front one once the pause has passed. The pause counts from
 * Written, so the caller must report each write before it asks again.
 */
#include "sim/burst_pacer.h"

namespace taverlin::sim {

int64_t BurstPacer::NextDue() const {
    if (queue_.empty()) return -1;
    const int64_t due = last_written_ + pause_us_;
    // Before the first write the sum is far below zero; 0 then means at once and keeps -1 for an
    // empty queue.
    return due < 0 ? 0 : due;
}

bool BurstPacer::Pop(int64_t now, std::vector<uint8_t>& burst) {
    if (queue_.empty() || now < last_written_ + pause_us_) return false;
    burst = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

}  // namespace taverlin::sim
