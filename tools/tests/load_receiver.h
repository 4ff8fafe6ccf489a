// The receiving end of the simulator's bus load, as the busy-line checks of
// both builds run it: frames taken through the library's exports, counted
// against the numbered pattern, with the library's first and last
// timestamps. No test framework, so that a Windows program can use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "cli/can_channel.h"
#include "sim/line_model/load_pattern.h"

namespace taverlin::tools {

struct Received {
    sim::load::Tally tally;
    uint64_t first_us = 0;
    uint64_t last_us = 0;
    TAVERLIN_ChannelCountersEx counters{};  // the library's, once the load is in

    void Add(const ReceivedFrame& frame);
};

// Takes frames from `channel` into `received` until `over()` holds and
// half a second then passes without a record, or `limit_s` seconds pass.
// `over` is asked between receives, at least every 50 ms.
void ReceiveLoad(CanChannel& channel, const std::function<bool()>& over, int limit_s, Received& received);

}  // namespace taverlin::tools
