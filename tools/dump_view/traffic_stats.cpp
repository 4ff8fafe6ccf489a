#include "dump_view/traffic_stats.h"

#include <cstdio>

namespace taverlin::tools {
namespace {

std::string Rate(uint64_t count, double seconds) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f/s", seconds > 0 ? static_cast<double>(count) / seconds : 0.0);
    return text;
}

std::string IdText(uint32_t key) {
    char text[16];
    std::snprintf(text, sizeof(text), (key & kIdExtended) != 0 ? "%08X" : "%03X",
                  static_cast<unsigned>(key & kExtendedIdMask));
    return text;
}

}  // namespace

TrafficStats::TrafficStats(const TrafficSource& source) : out_known_(source.out_known) {
    if (source.config != nullptr) line_ = std::make_unique<LineShare>(*source.config);
}

void TrafficStats::Count(const BusFrame& frame, bool sent_by_client) {
    TrafficCounts& counts = now_.per_id[Identifier(frame) | (frame.id & kIdExtended)];
    ++(sent_by_client ? counts.out : counts.in);
    ++(sent_by_client ? now_.total.out : now_.total.in);
    if (line_ && !sent_by_client) {
        line_->Add(frame);
        now_.line_bytes = line_->bytes();
    }
}

std::vector<std::string> TrafficStats::Report(double seconds, const TrafficSnapshot& since,
                                              const TAVERLIN_ChannelCountersEx* counters) const {
    std::vector<std::string> lines;
    const TrafficCounts& total = now_.total;
    std::string frames = "frames: " + std::to_string(total.in) + " in";
    if (out_known_) frames += ", " + std::to_string(total.out) + " out";
    frames += "; " + Rate(total.in - since.total.in, seconds) + " in";
    if (out_known_) frames += ", " + Rate(total.out - since.total.out, seconds) + " out";
    if (!out_known_) frames += " (frames other clients sent are among them: -x tells them apart)";
    lines.push_back(frames);
    for (const auto& [key, counts] : now_.per_id) {
        const auto earlier = since.per_id.find(key);
        const TrafficCounts before = earlier == since.per_id.end() ? TrafficCounts{} : earlier->second;
        // A span lists the identifiers it saw: a busy bus's second stays readable.
        if (counts.in == before.in && counts.out == before.out) continue;
        std::string line = "  " + IdText(key) + ": " + std::to_string(counts.in) + " in";
        if (out_known_) line += ", " + std::to_string(counts.out) + " out";
        lines.push_back(line + ", " + Rate(counts.in + counts.out - before.in - before.out, seconds));
    }
    if (line_) {
        char text[96];
        std::snprintf(text, sizeof(text), "line: %.1f %% of %u baud (receive direction)",
                      line_->Percent(now_.line_bytes - since.line_bytes, seconds), static_cast<unsigned>(line_->baud()));
        lines.push_back(text);
    } else {
        lines.push_back("line: unknown (the server's converter settings are not known here)");
    }
    lines.push_back(counters != nullptr ? "counters: " + CountersText(*counters)
                                        : "counters: unknown (the server does not answer < counters >)");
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
