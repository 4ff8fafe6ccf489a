// The statistics plot's samples, one a second: frames per second in each
// direction, the UART's utilisation in each direction (line bytes the
// library counted, times the character's bits, over the baud rate), and the
// bus bits the frames took (the page divides them by the bit rates the user
// gives). The last kHistory seconds are kept for a page that opens later.
//   115200 baud 8N1, 5760 bytes read in one second -> line_in 0.5
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "server/monitor/monitored_frame.h"
#include "taverlin.h"

namespace taverlin::server::monitor {

struct StatsSample {
    uint64_t micros = 0;  // when the second ended
    double received_per_second = 0;
    double sent_per_second = 0;
    double line_in = 0;   // share of the line's capacity, 0-1
    double line_out = 0;
    double nominal_bits_per_second = 0;
    double data_bits_per_second = 0;
};

class LineStatistics {
public:
    static constexpr size_t kHistory = 600;

    // `baud` must not be 0.
    LineStatistics(uint32_t baud, uint32_t bits_per_character) : baud_(baud), bits_(bits_per_character) {}

    void Add(const MonitoredFrame& frame);
    // Ends the interval at `now_micros`, with the library's counters then,
    // and keeps its sample. The first call only sets the start.
    const StatsSample* Sample(uint64_t now_micros, const TAVERLIN_ChannelCountersEx& counters);
    const std::deque<StatsSample>& history() const { return history_; }

private:
    uint32_t baud_;
    uint32_t bits_;
    bool started_ = false;
    uint64_t start_micros_ = 0;
    TAVERLIN_ChannelCountersEx start_counters_{};
    uint64_t received_ = 0;
    uint64_t sent_ = 0;
    uint64_t nominal_bits_ = 0;
    uint64_t data_bits_ = 0;
    std::deque<StatsSample> history_;
};

}  // namespace taverlin::server::monitor
