#include "cli/dump_run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "cli/merged_channels.h"
#include "cli/tool_console.h"
#include "common/can_text.h"
#include "common/wall_clock.h"
#include "dump_view/time_stamp.h"
#include "dump_view/traffic_stats.h"
#include "frame_fit/record_size_notice.h"

namespace taverlin::tools {
namespace {

constexpr uint32_t kSliceMs = 100;          // how often a signal is noticed
// A minimum: it is checked once a round, so a report may come a little late and prints the time
// that really passed.
constexpr int64_t kReportEveryUs = 1000000;  // --stats

// candump -x's marks: direction, bit-rate switch, error state indicator
// (which the converter does not report).
std::string Marks(const ReceivedFrame& received) {
    // The flag counts for FD frames only. One sent by another client with the switch set gives "TX
    // B - ", whose last blank separates the marks from the frame.
    const bool switched = received.frame.fd && (received.frame.flags & kFlagBitRateSwitch) != 0;
    return std::string(received.sent_by_client ? "TX " : "RX ") + (switched ? "B" : "-") + " - ";
}

class Reporter {
public:
    // `of` names the interface in the title ("" for the only one).
    Reporter(FrameChannel& channel, const TrafficStats& stats, std::string of)
        : channel_(channel), stats_(stats), of_(std::move(of)) {}

    void Print(ReportSpan span, double seconds, const TrafficSnapshot& since) {
        TAVERLIN_ChannelCountersEx counters{};
        counters.size = sizeof counters;
        // A server that does not answer once is not asked again; one that
        // has gone cannot answer.
        if (why_no_counters_.empty() && !channel_.ReadCounters(counters))
            why_no_counters_ = channel_.GoneReason().empty() ? "the server does not answer < counters >"
                                                             : "the server has closed the connection";
        std::fprintf(stderr, "taverlin-dump: %s%s over %.3f s:\n",
                     span == ReportSpan::kInterval ? "statistics" : "summary", of_.c_str(), seconds);
        for (const std::string& line :
             stats_.Report(span, seconds, since, why_no_counters_.empty() ? &counters : nullptr, why_no_counters_))
            std::fprintf(stderr, "taverlin-dump:   %s\n", line.c_str());
    }

private:
    FrameChannel& channel_;
    const TrafficStats& stats_;
    std::string of_;
    std::string why_no_counters_;  // empty while the channel gives them
};

// The converter's records of the other kind of bus, said once as the
// library's counters show them. Only a converter opened here has its
// CAN/type known; a server logs it for its own.
class RecordSizeWatch {
public:
    // `prefix` names the interface in the warning ("" for the only one).
    RecordSizeWatch(FrameChannel& channel, const ConverterConfig* config, std::string prefix)
        : channel_(channel), config_(config), prefix_(std::move(prefix)) {}

    void Look() {
        TAVERLIN_ChannelCountersEx counters{};
        if (config_ == nullptr || !channel_.ReadCounters(counters)) return;
        const std::string warning = notice_.Due(counters, *config_);
        if (!warning.empty()) std::fprintf(stderr, "taverlin-dump: %s%s\n", prefix_.c_str(), warning.c_str());
    }

private:
    FrameChannel& channel_;
    const ConverterConfig* config_;
    std::string prefix_;
    RecordSizeNotice notice_;
};

// What the dump keeps of each interface.
struct Interface {
    Interface(const InterfaceOption& option, OpenedChannel& opened, bool mark_direction, bool several)
        : option(option),
          // Only a server's channel has other clients, and only their marks
          // tell their frames apart.
          stats({opened.config, opened.config != nullptr || mark_direction}),
          reporter(*opened.channel, stats, several ? " of " + option.name : ""),
          record_size(*opened.channel, opened.config, several ? option.name + ": " : "") {}

    const InterfaceOption& option;
    TrafficStats stats;
    Reporter reporter;
    RecordSizeWatch record_size;
};

}  // namespace

std::string RunDump(const DumpOptions& options, std::vector<OpenedChannel>& opened, std::ofstream& log,
                    const DecodedFrames& decoded) {
    const bool several = opened.size() > 1;
    std::vector<std::unique_ptr<Interface>> interfaces;
    std::vector<FrameChannel*> channels;
    size_t name_width = 0;
    for (size_t i = 0; i < opened.size(); ++i) {
        interfaces.push_back(
            std::make_unique<Interface>(options.interfaces[i], opened[i], options.mark_direction, several));
        channels.push_back(opened[i].channel.get());
        name_width = std::max(name_width, options.interfaces[i].name.size());
    }
    MergedChannels merged(channels);
    TimeStamp stamp(options.stamps);

    const int64_t started = MonotonicMicros();
    int64_t last_frame = started;
    int64_t last_report = started;
    std::vector<TrafficSnapshot> at_last_report(interfaces.size());
    uint32_t printed = 0;
    std::vector<MergedFrame> frames;
    std::string text;
    std::string last_gone;
    std::string gone;
    const auto show = [&](const MergedFrame& merged_frame) {
        const ReceivedFrame& received = merged_frame.received;
        Interface& shown = *interfaces[merged_frame.channel];
        shown.stats.Count(received.frame, received.sent_by_client, received.micros);
        if (!shown.option.filter.Passes(received.frame) || !decoded.Text(received.frame, text)) return;
        const std::string& name = shown.option.name;
        if (!options.quiet) {
            const std::string marks = options.mark_direction ? Marks(received) : "";
            // Names of several interfaces padded to one column, as candump does.
            std::printf("%s %-*s %s%s\n", stamp.Next(received.micros).c_str(), static_cast<int>(name_width),
                        name.c_str(), marks.c_str(), text.c_str());
        }
        if (log.is_open()) log << FormatLogLine(received.micros, name, received.frame) << '\n';
        ++printed;
    };
    const auto counted = [&] { return options.count != 0 && printed >= options.count; };
    while (!StopRequested() && gone.empty()) {
        frames.clear();
        merged.Receive(kSliceMs, frames);
        for (const MergedFrame& merged_frame : frames) {
            show(merged_frame);
            if (counted()) break;
        }
        // One interface's reason ends the run as it always did; of several,
        // each is said as it goes and the run ends with the last.
        for (const auto& [index, reason] : merged.TakeGone()) {
            if (several)
                std::fprintf(stderr, "taverlin-dump: %s: %s\n", options.interfaces[index].name.c_str(), reason.c_str());
            last_gone = reason;
        }
        if (merged.AllGone()) gone = several ? "every interface has gone away" : last_gone;
        if (log.is_open()) log.flush();
        for (auto& shown : interfaces) shown->record_size.Look();
        const int64_t now = MonotonicMicros();
        if (!frames.empty()) last_frame = now;
        if (options.stats && now - last_report >= kReportEveryUs) {
            for (size_t i = 0; i < interfaces.size(); ++i) {
                interfaces[i]->reporter.Print(ReportSpan::kInterval, static_cast<double>(now - last_report) / 1e6,
                                              at_last_report[i]);
                at_last_report[i] = interfaces[i]->stats.snapshot();
            }
            last_report = now;
        }
        if (counted()) break;
        if (options.idle_ms >= 0 && now - last_frame >= options.idle_ms * 1000) break;
    }
    // What was held for the sorting when the run was stopped is shown still.
    if (!counted()) {
        frames.clear();
        merged.Flush(frames);
        for (const MergedFrame& merged_frame : frames)
            if (!counted()) show(merged_frame);
        if (log.is_open()) log.flush();
    }
    for (auto& shown : interfaces)
        shown->reporter.Print(ReportSpan::kWholeRun, static_cast<double>(MonotonicMicros() - started) / 1e6,
                              TrafficSnapshot{});
    if (!gone.empty()) return gone;
    if (log.is_open() && !log) return "writing log file '" + options.log_path + "' failed";
    return "";
}

}  // namespace taverlin::tools
