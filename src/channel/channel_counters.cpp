#include "channel/channel_counters.h"

namespace taverlin {

void ChannelCounters::Reset() {
    bytes_read_.store(0);
    bytes_written_.store(0);
    records_.store(0);
    bytes_given_up_.store(0);
    not_carried_.store(0);
    boundary_changes_.store(0);
    undecided_boundaries_.store(0);
    wrong_record_size_.store(0);
    write_timeouts_.store(0);
    line_lost_.store(0);
}

void ChannelCounters::Decoded(const AssemblerCounts& counts) {
    records_.store(counts.records, std::memory_order_relaxed);
    bytes_given_up_.store(counts.bytes_given_up, std::memory_order_relaxed);
    not_carried_.store(counts.not_carried, std::memory_order_relaxed);
    boundary_changes_.store(counts.boundary_changes, std::memory_order_relaxed);
    undecided_boundaries_.store(counts.undecided_boundaries, std::memory_order_relaxed);
    wrong_record_size_.store(counts.wrong_record_size ? 1 : 0, std::memory_order_relaxed);
}

ChannelCountersRecord ChannelCounters::Snapshot() const {
    ChannelCountersRecord record{};
    record.size = sizeof record;
    record.bytes_read = bytes_read_.load(std::memory_order_relaxed);
    record.bytes_written = bytes_written_.load(std::memory_order_relaxed);
    record.records_decoded = records_.load(std::memory_order_relaxed);
    record.bytes_given_up = bytes_given_up_.load(std::memory_order_relaxed);
    record.frames_not_carried = not_carried_.load(std::memory_order_relaxed);
    record.write_timeouts = write_timeouts_.load(std::memory_order_relaxed);
    record.line_lost = line_lost_.load(std::memory_order_relaxed);
    record.boundary_changes = boundary_changes_.load(std::memory_order_relaxed);
    record.undecided_boundaries = undecided_boundaries_.load(std::memory_order_relaxed);
    record.wrong_record_size = wrong_record_size_.load(std::memory_order_relaxed);
    return record;
}

}  // namespace taverlin
