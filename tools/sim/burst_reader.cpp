/*
 * Groups arriving bytes by the silence between them. Add extends the newest burst or opens
 * another, and Take hands out the oldest finished one.
 */
#include "sim/burst_reader.h"

namespace taverlin::sim {

bool BurstReader::Add(const uint8_t* bytes, size_t count, int64_t now) {
    if (count == 0) return false;
    // A silence of exactly the gap still joins: with a gap of 1000, bytes at 400 and 1400 are one
    // burst. Take uses the same limit.
    const bool joined = !pending_.empty() && now - pending_.back().last <= gap_us_;
    if (!joined) pending_.push_back(Burst{});
    Burst& burst = pending_.back();
    burst.bytes.insert(burst.bytes.end(), bytes, bytes + count);
    burst.last = now;
    return joined;
}

int64_t BurstReader::Deadline() const {
    if (pending_.empty()) return -1;
    return pending_.front().last + gap_us_;
}

bool BurstReader::Take(int64_t now, std::vector<uint8_t>& burst) {
    if (pending_.empty()) return false;
    // A second burst proves that the first has ended, so the clock matters just for a lone one.
    if (pending_.size() == 1 && now - pending_.front().last <= gap_us_) return false;
    burst = std::move(pending_.front().bytes);
    pending_.erase(pending_.begin());
    return true;
}

}  // namespace taverlin::sim
