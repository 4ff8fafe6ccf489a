// The fixed view's rows, one per bus, identifier and direction: how many
// frames, their period and its jitter, the shortest and longest interval,
// the bus bits they took, the last data and which of its bytes changed from
// the frame before.
//   frames of 123 at 0, 100, 200 ms -> count 3, period 100 ms, jitter 0
// The period and the jitter are averages that lean on the recent intervals
// (a weight of 1/8 for each new one), so that they follow a changed cycle
// within some tens of frames.
// Once kMostRows are kept, a new identifier takes the place of the one seen
// least recently; the rows let go are listed, with the serial they went at,
// for pages to drop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "server/monitor/monitored_frame.h"

namespace taverlin::server::monitor {

// Bits on the bus at the nominal rate and at the data rate (bit-rate
// switched CAN FD), summed over frames.
struct BitTotals {
    uint64_t nominal = 0;
    uint64_t data_phase = 0;
};

class TrafficTable {
public:
    using Key = std::tuple<size_t, uint32_t, std::string>;  // bus, identifier word, source

    struct Row {
        uint64_t count = 0;
        uint64_t last_micros = 0;
        double period_us = 0;  // 0 until the second frame
        double variance_us2 = 0;
        uint64_t shortest_us = 0;  // the intervals' extremes, 0 until the second frame
        uint64_t longest_us = 0;
        BitTotals bits;
        tools::BusFrame last;
        tools::BusFrame previous;  // the frame before the last, once there were two
        uint64_t changed = 0;  // bit i: data byte i differs from the frame before
        uint64_t serial = 0;   // the table's serial when the row last changed
        std::list<Key>::iterator recency;
    };
    using Rows = std::map<Key, Row>;

    struct Eviction {
        uint64_t serial = 0;
        Key key;
    };

    // Rows kept at most.
    static constexpr size_t kMostRows = 4096;
    // Evictions remembered at most: a page that last looked before the
    // oldest of them gets the whole table again.
    static constexpr size_t kMostEvictions = kMostRows;

    // The interval since the previous frame of the row, none for its first.
    std::optional<uint64_t> Add(const MonitoredFrame& frame);
    void Clear();

    const Rows& rows() const { return rows_; }
    // Grows with every change; a row with a serial above a reader's last
    // one changed since that reader looked.
    uint64_t serial() const { return serial_; }
    const std::deque<Eviction>& evictions() const { return evictions_; }
    // A reader that last looked at a serial below this one may have missed
    // evictions.
    uint64_t evictions_known_since() const { return evictions_known_since_; }
    // Every frame's bits of each bus since the table began, rows let go included.
    const std::vector<BitTotals>& bus_bits() const { return bus_bits_; }

private:
    void Evict();

    Rows rows_;
    std::list<Key> recency_;  // the least recently seen first
    std::deque<Eviction> evictions_;
    uint64_t evictions_known_since_ = 0;
    std::vector<BitTotals> bus_bits_;
    uint64_t serial_ = 0;
};

using TrafficRow = TrafficTable::Row;

}  // namespace taverlin::server::monitor
