// The frames several buses handed over in one tick, in the order of their
// time stamps (the library stamps every channel from one time base), so
// that the trace and the download interleave the buses as the frames came;
// a frame stamped like another keeps its place after it.
//   bus 0 {A at 2, B at 4}, bus 1 {C at 3} -> A, C, B
#pragma once

#include <vector>

#include "server/monitor/monitored_frame.h"

namespace taverlin::server::monitor {

// The one batch that holds frames as it is, or the frames of all of them
// moved into `merged` and sorted.
std::vector<MonitoredFrame>& InTimeOrder(const std::vector<std::vector<MonitoredFrame>*>& batches,
                                         std::vector<MonitoredFrame>& merged);

}  // namespace taverlin::server::monitor
