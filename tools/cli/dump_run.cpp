#include "cli/dump_run.h"

#include <cstdio>
#include <vector>

#include "cli/tool_console.h"
#include "common/can_text.h"
#include "common/wall_clock.h"
#include "dump_view/time_stamp.h"
#include "dump_view/traffic_stats.h"
#include "frame_fit/record_size_notice.h"

namespace taverlin::tools {
namespace {

constexpr uint32_t kSliceMs = 100;          // how often a signal is noticed
constexpr int64_t kReportEveryUs = 1000000;  // --stats

// candump -x's marks: direction, bit-rate switch, error state indicator
// (which the converter does not report).
std::string Marks(const ReceivedFrame& received) {
    const bool switched = received.frame.fd && (received.frame.flags & kFlagBitRateSwitch) != 0;
    return std::string(received.sent_by_client ? "TX " : "RX ") + (switched ? "B" : "-") + " - ";
}

class Reporter {
public:
    Reporter(FrameChannel& channel, const TrafficStats& stats) : channel_(channel), stats_(stats) {}

    void Print(ReportSpan span, double seconds, const TrafficSnapshot& since) {
        TAVERLIN_ChannelCountersEx counters{};
        counters.size = sizeof counters;
        // A server that does not answer once is not asked again; one that
        // has gone cannot answer.
        if (why_no_counters_.empty() && !channel_.ReadCounters(counters))
            why_no_counters_ = channel_.GoneReason().empty() ? "the server does not answer < counters >"
                                                             : "the server has closed the connection";
        std::fprintf(stderr, "taverlin-dump: %s over %.3f s:\n",
                     span == ReportSpan::kInterval ? "statistics" : "summary", seconds);
        for (const std::string& line :
             stats_.Report(span, seconds, since, why_no_counters_.empty() ? &counters : nullptr, why_no_counters_))
            std::fprintf(stderr, "taverlin-dump:   %s\n", line.c_str());
    }

private:
    FrameChannel& channel_;
    const TrafficStats& stats_;
    std::string why_no_counters_;  // empty while the channel gives them
};

// The converter's records of the other kind of bus, said once as the
// library's counters show them. Only a converter opened here has its
// CAN/type known; a server logs it for its own.
class RecordSizeWatch {
public:
    RecordSizeWatch(FrameChannel& channel, const ConverterConfig* config) : channel_(channel), config_(config) {}

    void Look() {
        TAVERLIN_ChannelCountersEx counters{};
        if (config_ == nullptr || !channel_.ReadCounters(counters)) return;
        const std::string warning = notice_.Due(counters, *config_);
        if (!warning.empty()) std::fprintf(stderr, "taverlin-dump: %s\n", warning.c_str());
    }

private:
    FrameChannel& channel_;
    const ConverterConfig* config_;
    RecordSizeNotice notice_;
};

}  // namespace

std::string RunDump(const DumpOptions& options, OpenedChannel& opened, std::ofstream& log) {
    FrameChannel& channel = *opened.channel;
    // Only a server's channel has other clients, and only their marks tell
    // their frames apart.
    TrafficStats stats({opened.config, opened.config != nullptr || options.mark_direction});
    Reporter reporter(channel, stats);
    RecordSizeWatch record_size(channel, opened.config);
    TimeStamp stamp(options.stamps);

    const int64_t started = MonotonicMicros();
    int64_t last_frame = started;
    int64_t last_report = started;
    TrafficSnapshot at_last_report;
    uint32_t printed = 0;
    std::vector<ReceivedFrame> frames;
    std::string gone;
    while (!StopRequested() && gone.empty()) {
        frames.clear();
        channel.Receive(kSliceMs, frames);
        for (const ReceivedFrame& received : frames) {
            stats.Count(received.frame, received.sent_by_client, received.micros);
            if (!options.filter.Passes(received.frame)) continue;
            if (!options.quiet) {
                const std::string marks = options.mark_direction ? Marks(received) : "";
                std::printf("%s %s %s%s\n", stamp.Next(received.micros).c_str(), options.interface_name.c_str(),
                            marks.c_str(), FormatFrame(received.frame).c_str());
            }
            if (log.is_open()) log << FormatLogLine(received.micros, options.interface_name, received.frame) << '\n';
            if (options.count != 0 && ++printed == options.count) break;
        }
        if (log.is_open()) log.flush();
        record_size.Look();
        const int64_t now = MonotonicMicros();
        if (!frames.empty()) last_frame = now;
        if (options.stats && now - last_report >= kReportEveryUs) {
            reporter.Print(ReportSpan::kInterval, static_cast<double>(now - last_report) / 1e6, at_last_report);
            at_last_report = stats.snapshot();
            last_report = now;
        }
        if (options.count != 0 && printed == options.count) break;
        if (options.idle_ms >= 0 && now - last_frame >= options.idle_ms * 1000) break;
        if (frames.empty()) gone = channel.GoneReason();
    }
    reporter.Print(ReportSpan::kWholeRun, static_cast<double>(MonotonicMicros() - started) / 1e6, TrafficSnapshot{});
    if (!gone.empty()) return gone;
    if (log.is_open() && !log) return "writing log file '" + options.log_path + "' failed";
    return "";
}

}  // namespace taverlin::tools
