// The feed's messages to a page, one JSON object each, "t" naming its kind:
//   hello  the bus and what the page may do, and the statistics so far
//   rows   trace rows: [number, micros, source ("" received), identifier
//          word (flag bits 31 extended, 30 remote), length, marks (1 CAN FD,
//          2 bit-rate switch), DLC, "hex data"], the rows a page could not
//          be shown in time ("skipped") and those the server let go
//   table  fixed-view rows changed since the page's last table: [source,
//          count, period us, jitter us, last micros, identifier word, length,
//          marks, DLC, "hex data", changed-byte mask as 16 hex digits]
//   stats  one second's sample and the library's channel counters
//   filter the page's filter now in force: rows after it passed it
//   reply  the outcome of a page's command, or a refusal of its frame
//   closed why the bus went away
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "dump_view/frame_filter.h"
#include "server/monitor/line_statistics.h"
#include "server/monitor/trace_ring.h"
#include "server/monitor/traffic_table.h"
#include "taverlin.h"

namespace taverlin::server::monitor {

struct BusDescription {
    std::string bus;   // the socketcand bus name
    std::string port;  // COM3
    bool fd = false;   // the converter's CAN side is CAN FD
    uint32_t baud = 0;
    uint32_t bits_per_character = 10;
    bool read_only = false;
};

std::string HelloMessage(const BusDescription& bus, const std::deque<StatsSample>& history);

// The trace rows from number `from` on that pass `filter`, the newest
// `limit` of them; `from` moves past the last one looked at.
std::string RowsMessage(const TraceRing& ring, uint64_t& from, const tools::FrameFilter& filter, size_t limit);

// The rows with a serial above `since` that pass `filter`; `reset` tells
// the page to forget the rows it has.
std::string TableMessage(const TrafficTable& table, uint64_t since, const tools::FrameFilter& filter, bool reset,
                         uint64_t now_micros);

std::string StatsMessage(const StatsSample& sample, const TAVERLIN_ChannelCountersEx& counters, uint64_t lost);
std::string FilterMessage(std::string_view filters);
std::string ReplyMessage(bool ok, std::string_view text);
std::string ClosedMessage(std::string_view why);

}  // namespace taverlin::server::monitor
