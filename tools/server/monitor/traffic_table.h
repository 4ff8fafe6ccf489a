// The fixed view's rows, one per bus, identifier and direction: how many
// frames, their period and its jitter, the last data and which of its bytes
// changed from the frame before.
//   frames of 123 at 0, 100, 200 ms -> count 3, period 100 ms, jitter 0
// The period and the jitter are averages that lean on the recent intervals
// (a weight of 1/8 for each new one), so that they follow a changed cycle
// within some tens of frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "server/monitor/monitored_frame.h"

namespace taverlin::server::monitor {

struct TrafficRow {
    uint64_t count = 0;
    uint64_t last_micros = 0;
    double period_us = 0;  // 0 until the second frame
    double variance_us2 = 0;
    tools::BusFrame last;
    tools::BusFrame previous;  // the frame before the last, once there were two
    uint64_t changed = 0;  // bit i: data byte i differs from the frame before
    uint64_t serial = 0;   // the table's serial when the row last changed
};

class TrafficTable {
public:
    // Rows kept at most; frames of further identifiers are only counted.
    static constexpr size_t kMostRows = 4096;

    using Key = std::tuple<size_t, uint32_t, std::string>;  // bus, identifier word, source
    using Rows = std::map<Key, TrafficRow>;

    void Add(const MonitoredFrame& frame);
    void Clear();

    const Rows& rows() const { return rows_; }
    // Grows with every change; a row with a serial above a reader's last
    // one changed since that reader looked.
    uint64_t serial() const { return serial_; }
    uint64_t untabled() const { return untabled_; }

private:
    Rows rows_;
    uint64_t serial_ = 0;
    uint64_t untabled_ = 0;
};

}  // namespace taverlin::server::monitor
