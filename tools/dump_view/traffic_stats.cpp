#include "dump_view/traffic_stats.h"

#include <algorithm>
#include <cstdio>

namespace taverlin::tools {
namespace {

// Frames read in one go over a shorter span give rates that mean nothing.
constexpr double kShortestRatedSeconds = 0.5;

std::string Rate(uint64_t count, double seconds) {
    char text[32];
    // An empty span gives 0.0/s instead of a division by zero.
    std::snprintf(text, sizeof(text), "%.1f/s", seconds > 0 ? static_cast<double>(count) / seconds : 0.0);
    return text;
}

std::string IdText(uint32_t key) {
    char text[16];
    // Extended identifiers take 8 digits and standard ones 3, so 0x123 reads 00000123 or 123.
    std::snprintf(text, sizeof(text), (key & kIdExtended) != 0 ? "%08X" : "%03X",
                  static_cast<unsigned>(key & kExtendedIdMask));
    return text;
}

std::string CountsText(const TrafficCounts& counts, bool out_known) {
    return std::to_string(counts.in) + " in" + (out_known ? ", " + std::to_string(counts.out) + " out" : "");
}

// The counts of a span, and those since the start when the span is not all
// of it.
std::string SpanCounts(const TrafficCounts& now, const TrafficCounts& before, bool out_known) {
    const std::string span = CountsText({now.in - before.in, now.out - before.out}, out_known);
    if (before.in == 0 && before.out == 0) return span;
    return span + " (" + CountsText(now, out_known) + " since the start)";
}

}  // namespace

TrafficStats::TrafficStats(const TrafficSource& source) : out_known_(source.out_known) {
    if (source.config == nullptr) return;
    line_ = std::make_unique<LineShare>(*source.config);
    seconds_ = std::make_unique<LineSeconds>(line_->BytesPerSecond());
}

void TrafficStats::Count(const BusFrame& frame, bool sent_by_client, uint64_t micros) {
    TrafficCounts& counts = now_.per_id[Identifier(frame) | (frame.id & kIdExtended)];
    ++(sent_by_client ? counts.out : counts.in);
    ++(sent_by_client ? now_.total.out : now_.total.in);
    if (line_ && !sent_by_client) {
        const uint64_t before = line_->bytes();
        line_->Add(frame);
        now_.line_bytes = line_->bytes();
        seconds_->Add(micros, now_.line_bytes - before);
    }
}

std::vector<std::string> TrafficStats::Report(ReportSpan span, double seconds, const TrafficSnapshot& since,
                                              const TAVERLIN_ChannelCountersEx* counters,
                                              const std::string& why_no_counters) const {
    std::vector<std::string> lines;
    const TrafficCounts& total = now_.total;
    std::string frames = "frames: " + SpanCounts(total, since.total, out_known_);
    const bool rated = seconds >= kShortestRatedSeconds;
    if (rated) frames += "; " + Rate(total.in - since.total.in, seconds) + " in";
    if (rated && out_known_) frames += ", " + Rate(total.out - since.total.out, seconds) + " out";
    if (!rated) frames += " (too short a span for rates)";
    if (!out_known_) frames += " (frames other clients sent are among them: -x tells them apart)";
    lines.push_back(frames);
    for (const auto& [key, counts] : now_.per_id) {
        const auto earlier = since.per_id.find(key);
        const TrafficCounts before = earlier == since.per_id.end() ? TrafficCounts{} : earlier->second;
        // A span lists the identifiers it saw: a busy bus's second stays readable.
        if (counts.in == before.in && counts.out == before.out) continue;
        lines.push_back("  " + IdText(key) + ": " + SpanCounts(counts, before, out_known_) +
                        (rated ? ", " + Rate(counts.in + counts.out - before.in - before.out, seconds) : ""));
    }
    for (std::string& line : LineReport(span, seconds, since)) lines.push_back(std::move(line));
    lines.push_back(counters != nullptr ? "counters: " + CountersText(*counters)
                                        : "counters: unknown (" + why_no_counters + ")");
    return lines;
}

std::vector<std::string> TrafficStats::LineReport(ReportSpan span, double seconds,
                                                  const TrafficSnapshot& since) const {
    if (!line_) return {"line: unknown (the server's converter settings are not known here)"};
    const unsigned baud = static_cast<unsigned>(line_->baud());
    // Stamps that bunch make a span look fuller than the line can be.
    const auto percent = [&](uint64_t bytes, double span_seconds) {
        return std::min(100.0, line_->Percent(bytes, span_seconds));
    };
    char text[160];
    if (span == ReportSpan::kInterval) {
        const double share = percent(now_.line_bytes - since.line_bytes, seconds);
        std::snprintf(text, sizeof(text), "line: %.1f %% of %u baud (receive direction)%s", share, baud,
                      share >= 100.0 * LineSeconds::kFullShare ? ": full, the converter probably drops frames" : "");
        return {text};
    }
    const LineSeconds::Summary busy = seconds_->Totals();
    if (busy.busy == 0) {
        std::snprintf(text, sizeof(text), "line: 0.0 %% of %u baud (receive direction)", baud);
        return {text};
    }
    std::snprintf(text, sizeof(text),
                  "line: %.1f %% of %u baud in the busiest second, %.1f %% over the %u s that had frames "
                  "(receive direction)",
                  percent(busy.peak, 1.0), baud, percent(busy.bytes, busy.busy), static_cast<unsigned>(busy.busy));
    std::vector<std::string> lines{text};
    if (busy.full != 0)
        lines.push_back("line: full for " + std::to_string(busy.full) + " s: the converter probably dropped frames");
    return lines;
}

std::string CountersText(const TAVERLIN_ChannelCountersEx& counters) {
    return "bytes read " + std::to_string(counters.bytes_read) + ", bytes written " +
           std::to_string(counters.bytes_written) + ", records " + std::to_string(counters.records_decoded) +
           ", bytes given up " + std::to_string(counters.bytes_given_up) + ", frames not carried " +
           std::to_string(counters.frames_not_carried) + ", write time-outs " +
           std::to_string(counters.write_timeouts) + ", line lost " + (counters.line_lost != 0 ? "yes" : "no") +
           ", boundary changes " + std::to_string(counters.boundary_changes) + ", undecided boundaries " +
           std::to_string(counters.undecided_boundaries) + ", wrong record size " +
           (counters.wrong_record_size != 0 ? "yes" : "no");
}

}  // namespace taverlin::tools
