#include "server/monitor/traffic_table.h"

#include "server/monitor/bus_bits.h"

namespace taverlin::server::monitor {
namespace {

constexpr double kWeight = 1.0 / 8;

}  // namespace

std::optional<uint64_t> TrafficTable::Add(const MonitoredFrame& frame) {
    const Key key(frame.bus, frame.frame.id, frame.source);
    auto found = rows_.find(key);
    if (found == rows_.end()) {
        if (rows_.size() >= kMostRows) Evict();
        found = rows_.emplace(key, Row{}).first;
        found->second.recency = recency_.insert(recency_.end(), key);
    } else {
        recency_.splice(recency_.end(), recency_, found->second.recency);
    }
    Row& row = found->second;
    std::optional<uint64_t> gap;
    if (row.count > 0) {
        // Frames of several buses come in one time order, so that a row's
        // frames never go back in time.
        gap = frame.micros > row.last_micros ? frame.micros - row.last_micros : 0;
        const double interval = static_cast<double>(*gap);
        if (row.count == 1) {
            row.period_us = interval;
            row.shortest_us = row.longest_us = *gap;
        } else {
            // An exponentially weighted mean and variance.
            const double deviation = interval - row.period_us;
            row.period_us += kWeight * deviation;
            row.variance_us2 = (1 - kWeight) * (row.variance_us2 + kWeight * deviation * deviation);
            if (*gap < row.shortest_us) row.shortest_us = *gap;
            if (*gap > row.longest_us) row.longest_us = *gap;
        }
        row.changed = 0;
        const uint8_t longest = row.last.len > frame.frame.len ? row.last.len : frame.frame.len;
        for (uint8_t i = 0; i < longest; ++i)
            if (row.last.data[i] != frame.frame.data[i] || i >= row.last.len) row.changed |= uint64_t{1} << i;
    }
    const BusBits bits = FrameBusBits(frame.frame);
    row.bits.nominal += bits.nominal;
    row.bits.data_phase += bits.data_phase;
    if (bus_bits_.size() <= frame.bus) bus_bits_.resize(frame.bus + 1);
    bus_bits_[frame.bus].nominal += bits.nominal;
    bus_bits_[frame.bus].data_phase += bits.data_phase;
    ++row.count;
    row.last_micros = frame.micros;
    row.previous = row.last;
    row.last = frame.frame;
    row.serial = ++serial_;
    return gap;
}

void TrafficTable::Evict() {
    const Key stale = recency_.front();
    recency_.pop_front();
    rows_.erase(stale);
    evictions_.push_back({++serial_, stale});
    if (evictions_.size() > kMostEvictions) {
        evictions_known_since_ = evictions_.front().serial;
        evictions_.pop_front();
    }
}

void TrafficTable::Clear() {
    rows_.clear();
    recency_.clear();
    evictions_.clear();
    bus_bits_.clear();
    // Every reader begins anew, so that no eviction before this one matters.
    evictions_known_since_ = ++serial_;
}

}  // namespace taverlin::server::monitor
