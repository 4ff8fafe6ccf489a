/*
 * Keeps one channel's counters in separate atomics, so a snapshot taken during traffic may combine
 * values from slightly different moments.
 */
#include "channel/channel_counters.h"

namespace taverlin {

// StartLocked calls this before it starts the worker, so the counts of an earlier run don't carry
// over.
void ChannelCounters::Reset() {
    bytes_read_.store(0);
    bytes_written_.store(0);
    records_.store(0);
    bytes_given_up_.store(0);
    not_carried_.store(0);
    write_timeouts_.store(0);
    line_lost_.store(0);
}

void ChannelCounters::Decoded(uint64_t records, uint64_t bytes_given_up, uint64_t not_carried) {
    // Stored, not added, because the arguments are already totals: reports of 5 and then 8 records
    // leave 8, not 13.
    records_.store(records, std::memory_order_relaxed);
    bytes_given_up_.store(bytes_given_up, std::memory_order_relaxed);
    not_carried_.store(not_carried, std::memory_order_relaxed);
}

ChannelCountersRecord ChannelCounters::Snapshot() const {
    ChannelCountersRecord record{};
    record.bytes_read = bytes_read_.load(std::memory_order_relaxed);
    record.bytes_written = bytes_written_.load(std::memory_order_relaxed);
    record.records_decoded = records_.load(std::memory_order_relaxed);
    record.bytes_given_up = bytes_given_up_.load(std::memory_order_relaxed);
    record.frames_not_carried = not_carried_.load(std::memory_order_relaxed);
    record.write_timeouts = write_timeouts_.load(std::memory_order_relaxed);
    record.line_lost = line_lost_.load(std::memory_order_relaxed);
    return record;
}

}  // namespace taverlin
