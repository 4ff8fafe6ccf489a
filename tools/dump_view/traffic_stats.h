// What taverlin-dump counts while it runs and reports on standard error:
// frames in (from the bus) and out (sent by other clients of a server),
// per identifier with rates, the line's utilisation, and the library's
// channel counters. A report covers the span since an earlier snapshot:
// each second for --stats, the whole run for the summary on exit; it lists
// the identifiers seen in the span with their counts in it, and the counts
// since the start where those differ.
//   frames: 3 in, 1 out (12 in, 2 out since the start); 3.0/s in, 1.0/s out
//     123: 2 in, 1 out (8 in, 2 out since the start), 3.0/s
//     00000456: 1 in, 0 out (4 in, 0 out since the start), 1.0/s
//   line: 0.1 % of 115200 baud (receive direction)
// A span shorter than half a second has no rates (-n 3 may end in
// microseconds): "frames: 3 in (too short a span for rates)".
// The summary's line share is that of the seconds that had frames, with the
// busiest one and the seconds the line was full:
//   line: 100.0 % of 115200 baud in the busiest second, 91.3 % over the 6 s that had frames (receive direction)
//   line: full for 5 s: the converter probably dropped frames
//   counters: bytes read 39, bytes written 0, records 3, bytes given up 0,
//     frames not carried 0, write time-outs 0, line lost no, boundary changes 1,
//     undecided boundaries 0, wrong record size no
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bus_frame.h"
#include "config/converter_config.h"
#include "dump_view/line_seconds.h"
#include "dump_view/line_share.h"
#include "taverlin.h"

namespace taverlin::tools {

struct TrafficCounts {
    uint64_t in = 0;
    uint64_t out = 0;
};

struct TrafficSnapshot {
    TrafficCounts total;
    std::map<uint32_t, TrafficCounts> per_id;  // by identifier, bit 31 for extended
    uint64_t line_bytes = 0;
};

// How the report is to speak of what the channel cannot tell.
struct TrafficSource {
    const ConverterConfig* config = nullptr;  // null: the line is not known (a server's bus)
    bool out_known = false;                   // frames of other clients are marked
};

enum class ReportSpan { kInterval, kWholeRun };

class TrafficStats {
public:
    explicit TrafficStats(const TrafficSource& source);

    // A frame as it came, stamped `micros` (any clock of microseconds).
    void Count(const BusFrame& frame, bool sent_by_client, uint64_t micros);
    const TrafficSnapshot& snapshot() const { return now_; }

    // The report's lines over `seconds` since `since` (the empty snapshot for
    // the whole run); `counters` null when the channel cannot give them, for
    // the reason `why_no_counters`.
    std::vector<std::string> Report(ReportSpan span, double seconds, const TrafficSnapshot& since,
                                    const TAVERLIN_ChannelCountersEx* counters,
                                    const std::string& why_no_counters) const;

private:
    std::vector<std::string> LineReport(ReportSpan span, double seconds, const TrafficSnapshot& since) const;

    std::unique_ptr<LineShare> line_;
    std::unique_ptr<LineSeconds> seconds_;
    bool out_known_;
    TrafficSnapshot now_;
};

// The channel counters in one line, as the report shows them.
std::string CountersText(const TAVERLIN_ChannelCountersEx& counters);

}  // namespace taverlin::tools
