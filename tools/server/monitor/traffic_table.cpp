#include "server/monitor/traffic_table.h"

namespace taverlin::server::monitor {
namespace {

constexpr double kWeight = 1.0 / 8;

}  // namespace

void TrafficTable::Add(const MonitoredFrame& frame) {
    const Key key(frame.bus, frame.frame.id, frame.source);
    auto found = rows_.find(key);
    if (found == rows_.end()) {
        if (rows_.size() >= kMostRows) {
            ++untabled_;
            return;
        }
        found = rows_.emplace(key, TrafficRow{}).first;
    }
    TrafficRow& row = found->second;
    if (row.count > 0) {
        const double interval = static_cast<double>(frame.micros) - static_cast<double>(row.last_micros);
        if (row.count == 1) {
            row.period_us = interval;
        } else {
            // An exponentially weighted mean and variance.
            const double deviation = interval - row.period_us;
            row.period_us += kWeight * deviation;
            row.variance_us2 = (1 - kWeight) * (row.variance_us2 + kWeight * deviation * deviation);
        }
        row.changed = 0;
        const uint8_t longest = row.last.len > frame.frame.len ? row.last.len : frame.frame.len;
        for (uint8_t i = 0; i < longest; ++i)
            if (row.last.data[i] != frame.frame.data[i] || i >= row.last.len) row.changed |= uint64_t{1} << i;
    }
    ++row.count;
    row.last_micros = frame.micros;
    row.previous = row.last;
    row.last = frame.frame;
    row.serial = ++serial_;
}

void TrafficTable::Clear() {
    rows_.clear();
    untabled_ = 0;
    ++serial_;
}

}  // namespace taverlin::server::monitor
