// Bursts waiting to go to the line, one at a time, each after the line has
// been quiet for the pause since the previous one was written, so the
// library's reads (which end at the UART frame gap) take every burst as a
// chunk of its own. Times are microseconds on a monotonic clock.
//   pause 5000: bursts queued at 0, 0, 0 -> written at 0, 5000, 10000
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace taverlin::sim {

class BurstPacer {
public:
    explicit BurstPacer(int64_t pause_us) : pause_us_(pause_us) {}

    void Push(std::vector<uint8_t> burst) { queue_.push_back(std::move(burst)); }

    // When the next burst may be written; -1 when none is waiting.
    int64_t NextDue() const;

    // The next burst when it is due at `now`; the caller writes it and then
    // calls Written.
    bool Pop(int64_t now, std::vector<uint8_t>& burst);
    void Written(int64_t now) { last_written_ = now; }

    bool Idle() const { return queue_.empty(); }

private:
    static constexpr int64_t kNever = INT64_MIN / 2;
    int64_t pause_us_;
    int64_t last_written_ = kNever;
    std::deque<std::vector<uint8_t>> queue_;
};

}  // namespace taverlin::sim
