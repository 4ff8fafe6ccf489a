// Gathers one bus's frames into batches (frame_batch.h): a batch is done
// when the next frame would take it past the size bound, or once its first
// frame has waited the longest time. Each batch done takes the bus's next
// sequence number, from 0. Pure: the caller gives the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/frame_batch.h"

namespace taverlin::mqtt {

class FrameBatcher {
public:
    // About 1500 classic frames fit; small enough for any broker's
    // message limit.
    static constexpr size_t kMostBytes = 32 * 1024;
    static constexpr int64_t kLongestWaitUs = 20000;

    explicit FrameBatcher(std::string bus, size_t most_bytes = kMostBytes, int64_t longest_wait_us = kLongestWaitUs);

    // Adds the frame at monotonic time `now_us`; appends to `done` the
    // batches it completes.
    void Add(const tools::ReceivedFrame& frame, int64_t now_us, std::vector<FrameBatch>& done);
    // Appends the batch being gathered when its first frame has waited long
    // enough by `now_us` (or always, with `all`).
    void Flush(int64_t now_us, bool all, std::vector<FrameBatch>& done);
    // When the batch being gathered is due; none while it is empty.
    std::optional<int64_t> due() const;

private:
    void Close(std::vector<FrameBatch>& done);

    size_t most_bytes_;
    int64_t longest_wait_us_;
    FrameBatch gathering_;
    size_t bytes_ = 0;
    int64_t first_us_ = 0;
    uint32_t next_sequence_ = 0;
};

}  // namespace taverlin::mqtt
