// The counters of one channel, counted by the worker and the transmit path
// and read by applications at any time without a lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/records.h"
#include "receive/receive_assembler.h"

namespace taverlin {

class ChannelCounters {
public:
    void Reset();
    void Read(uint64_t bytes) { bytes_read_.fetch_add(bytes, std::memory_order_relaxed); }
    void Written(uint64_t bytes) { bytes_written_.fetch_add(bytes, std::memory_order_relaxed); }
    void WriteTimedOut() { write_timeouts_.fetch_add(1, std::memory_order_relaxed); }
    void LineLost() { line_lost_.store(1, std::memory_order_relaxed); }
    // The decoder's running totals since the worker began.
    void Decoded(const AssemblerCounts& counts);

    ChannelCountersRecord Snapshot() const;

private:
    std::atomic<uint64_t> bytes_read_{0};
    std::atomic<uint64_t> bytes_written_{0};
    std::atomic<uint64_t> records_{0};
    std::atomic<uint64_t> bytes_given_up_{0};
    std::atomic<uint64_t> not_carried_{0};
    std::atomic<uint64_t> boundary_changes_{0};
    std::atomic<uint64_t> undecided_boundaries_{0};
    std::atomic<uint32_t> wrong_record_size_{0};
    std::atomic<uint32_t> write_timeouts_{0};
    std::atomic<uint32_t> line_lost_{0};
};

}  // namespace taverlin
