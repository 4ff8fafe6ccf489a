/*
 * Appends frames, dropping the oldest at capacity while the numbering keeps rising.
 */
#include "server/monitor/trace_ring.h"

#include <utility>

namespace taverlin::server::monitor {

void TraceRing::Add(MonitoredFrame frame) {
    if (frames_.size() >= kCapacity) frames_.pop_front();
    frames_.push_back(std::move(frame));
    ++next_;
}

}  // namespace taverlin::server::monitor
