// The frames the monitor keeps, numbered in bus order from 0: what pages'
// trace views take their rows from and what the download writes. The
// oldest are let go beyond kCapacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "server/monitor/monitored_frame.h"

namespace taverlin::server::monitor {

class TraceRing {
public:
    static constexpr size_t kCapacity = 100000;

    void Add(MonitoredFrame frame);

    // The number of the oldest frame kept, and of the next one to come.
    uint64_t first() const { return next_ - frames_.size(); }
    uint64_t next() const { return next_; }
    // `number` from first() to next() - 1.
    const MonitoredFrame& at(uint64_t number) const { return frames_[static_cast<size_t>(number - first())]; }

private:
    std::deque<MonitoredFrame> frames_;
    uint64_t next_ = 0;
};

}  // namespace taverlin::server::monitor
