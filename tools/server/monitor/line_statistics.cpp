#include "server/monitor/line_statistics.h"

#include "server/monitor/bus_bits.h"

namespace taverlin::server::monitor {

void LineStatistics::Add(const MonitoredFrame& frame) {
    ++(frame.source.empty() ? received_ : sent_);
    const BusBits bits = FrameBusBits(frame.frame);
    nominal_bits_ += bits.nominal;
    data_bits_ += bits.data_phase;
}

const StatsSample* LineStatistics::Sample(uint64_t now_micros, const TAVERLIN_ChannelCountersEx& counters) {
    if (!started_ || now_micros <= start_micros_) {
        started_ = true;
        start_micros_ = now_micros;
        start_counters_ = counters;
        received_ = sent_ = nominal_bits_ = data_bits_ = 0;
        return nullptr;
    }
    const double seconds = static_cast<double>(now_micros - start_micros_) / 1e6;
    const double capacity = static_cast<double>(baud_) / bits_ * seconds;  // characters
    StatsSample sample;
    sample.micros = now_micros;
    sample.received_per_second = static_cast<double>(received_) / seconds;
    sample.sent_per_second = static_cast<double>(sent_) / seconds;
    sample.line_in = static_cast<double>(counters.bytes_read - start_counters_.bytes_read) / capacity;
    sample.line_out = static_cast<double>(counters.bytes_written - start_counters_.bytes_written) / capacity;
    sample.nominal_bits_per_second = static_cast<double>(nominal_bits_) / seconds;
    sample.data_bits_per_second = static_cast<double>(data_bits_) / seconds;
    history_.push_back(sample);
    if (history_.size() > kHistory) history_.pop_front();
    start_micros_ = now_micros;
    start_counters_ = counters;
    received_ = sent_ = nominal_bits_ = data_bits_ = 0;
    return &history_.back();
}

}  // namespace taverlin::server::monitor
