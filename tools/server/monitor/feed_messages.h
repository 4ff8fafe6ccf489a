// The feed's messages to a page, one JSON object each, "t" naming its kind:
//   hello  the buses in order (a bus is its index in this list in the other
//          messages) with each one's statistics so far, and what the page
//          may do
//   rows   trace rows: [number, micros, bus, source ("" received),
//          identifier word (flag bits 31 extended, 30 remote), length, marks
//          (1 CAN FD, 2 bit-rate switch), DLC, "hex data", micros since
//          the previous frame of the same bus, identifier and source (null
//          for the first)], the rows a page could not be shown in time
//          ("skipped") and those the server let go
//   table  fixed-view rows changed since the page's last table: [bus,
//          source, count, period us, jitter us, last micros, identifier
//          word, length, marks, DLC, "hex data", changed-byte mask as 16 hex
//          digits, shortest and longest interval us, nominal bits, data-rate
//          bits]; the rows let go since ("removed": [bus, source,
//          identifier word]), which a page drops before it takes the rows;
//          each bus's bits so far ("busBits": [nominal, data-rate])
//   stats  one second's sample of a bus and its library's channel counters
//   filter the page's filter and bus now in force: rows after it passed it
//   gone   a bus's converter went away (and why) or is back
//   reply  the outcome of a page's command, or a refusal of its frame
//   closed why the server closed the buses
// and those about signals, of DBC files: signal_messages.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/monitor/line_statistics.h"
#include "server/monitor/trace_ring.h"
#include "server/monitor/traffic_table.h"
#include "server/monitor/view_filter.h"
#include "taverlin.h"

namespace taverlin::server::monitor {

struct BusDescription {
    std::string bus;   // the socketcand bus name
    std::string port;  // COM3
    bool fd = false;   // the converter's CAN side is CAN FD
    uint32_t baud = 0;
    uint32_t bits_per_character = 10;
};

// A bus as a page first hears of it.
struct BusHello {
    const BusDescription& bus;
    const std::deque<StatsSample>& history;
};

std::string HelloMessage(const std::vector<BusHello>& buses, bool read_only);

// The trace rows from number `from` on that pass `filter`, the newest
// `limit` of them; `from` moves past the last one looked at.
std::string RowsMessage(const TraceRing& ring, uint64_t& from, const ViewFilter& filter, size_t limit);

// The rows with a serial above `since` that pass `filter`, and those let
// go since; `reset` tells the page to forget the rows it has.
std::string TableMessage(const TrafficTable& table, uint64_t since, const ViewFilter& filter, bool reset,
                         uint64_t now_micros);

std::string StatsMessage(size_t bus, const StatsSample& sample, const TAVERLIN_ChannelCountersEx& counters,
                         uint64_t lost);
// `bus` is the name of the one bus the views show, empty for every bus.
std::string FilterMessage(std::string_view filters, std::string_view bus);
std::string GoneMessage(size_t bus, bool gone, std::string_view why);
// `job` names the cyclic job the command started or stopped.
std::string ReplyMessage(bool ok, std::string_view text, std::optional<uint32_t> job = std::nullopt);
std::string ClosedMessage(std::string_view why);

}  // namespace taverlin::server::monitor
