#include "server/monitor/time_order.h"

#include <algorithm>
#include <iterator>

namespace taverlin::server::monitor {

std::vector<MonitoredFrame>& InTimeOrder(const std::vector<std::vector<MonitoredFrame>*>& batches,
                                         std::vector<MonitoredFrame>& merged) {
    merged.clear();
    std::vector<MonitoredFrame>* only = nullptr;
    size_t giving = 0;
    for (std::vector<MonitoredFrame>* batch : batches) {
        if (batch->empty()) continue;
        only = batch;
        ++giving;
    }
    if (giving == 1) return *only;
    for (std::vector<MonitoredFrame>* batch : batches)
        std::move(batch->begin(), batch->end(), std::back_inserter(merged));
    std::stable_sort(merged.begin(), merged.end(),
                     [](const MonitoredFrame& a, const MonitoredFrame& b) { return a.micros < b.micros; });
    return merged;
}

}  // namespace taverlin::server::monitor
