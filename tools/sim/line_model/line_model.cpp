/*
 * Ties the UART's two directions and the optional bus load to one character clock and one
 * schedule. The caller passes in the time, sleeps until NextDue, then takes load frames, line
 * bytes and reports that have come due. Nothing here waits or reads a clock itself, so all calls
 * must use the same time base.
 */
#include "sim/line_model/line_model.h"

#include <cstdio>

#include "channel/character_time.h"

namespace taverlin::sim {
namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kReportNs = kNsPerSecond;  // a line of counts once a second

// FormatConversion's records, whose rate tells what the line carries.
constexpr uint32_t kClassicRecord = 13;
constexpr uint32_t kFdRecord = 69;

const char* LoadKind(const LoadSettings& load) {
    // The mixed pattern picks its own shapes, so `load.fd` does not matter here.
    if (load.pattern == load::Pattern::kMixed) return "mixed classic and CAN FD";
    return load.fd ? "CAN FD" : "classic";
}

}  // namespace

// Must pass before a LineModel is built: the constructor does not check again, and Describe
// divides by the baud rate.
bool LineModel::Check(const UartSettings& uart, std::string& error) {
    if (uart.baud == 0 || uart.databit < 5 || uart.databit > 8) {
        error = "the line timing needs UART/baud above 0 and UART/databit 5-8";
        return false;
    }
    return true;
}

// The clock is declared ahead of the input and output, so it is ready when they are built from it.
LineModel::LineModel(const UartSettings& uart, const LoadSettings& load, int64_t now_ns)
    : clock_(uart.baud, LineCharacterBits(uart)),
      input_(clock_),
      output_(clock_, kBufferBytes),
      load_settings_(load),
      next_report_ns_(now_ns + kReportNs) {
    const int64_t start_ns = now_ns + int64_t{load.delay_ms} * 1000000;
    // The duration counts from the delayed start: delay 500 ms and 2 s offer frames from 0.5 s up
    // to 2.5 s after `now_ns`.
    if (load.frames_per_second != 0)
        load_ = std::make_unique<BusLoad>(load.frames_per_second, load.fd, load.pattern, start_ns,
                                          load.seconds != 0 ? start_ns + int64_t{load.seconds} * kNsPerSecond : -1);
}

bool LineModel::TakeLoadFrame(int64_t now_ns, tools::BusFrame& frame) {
    return load_ != nullptr && load_->Take(now_ns, frame);
}

int64_t LineModel::NextDue() const {
    int64_t due = -1;
    for (const int64_t at : {output_.NextLeaves(), input_.NextDue(), load_ != nullptr ? load_->NextDue() : -1,
                             load_ != nullptr && !done_reported_ ? next_report_ns_ : -1}) {
        // Negative times mean nothing is due and are skipped: -1, 500, 200, -1 gives 200.
        if (at >= 0 && (due < 0 || at < due)) due = at;
    }
    return due;
}

bool LineModel::TakeReport(int64_t now_ns, std::string& text) {
    if (load_ == nullptr || done_reported_) return false;
    // The load ends before the buffer drains, so the final counts wait for both; the flag then
    // ends reports and their wake-ups.
    if (load_->Over() && output_.counts().waiting == 0) {
        done_reported_ = true;
        text = Counts() + " (bus load over)";
        return true;
    }
    if (now_ns < next_report_ns_) return false;
    // Skips the reports a late caller missed but keeps the rhythm: due at 1 s and called at 3.5 s,
    // the next is at 4 s.
    next_report_ns_ += kReportNs * ((now_ns - next_report_ns_) / kReportNs + 1);
    text = Counts();
    return true;
}

std::string LineModel::Counts() const {
    const LineCounts counts = output_.counts();
    // Six numbers of at most 20 characters plus the labels fit.
    char text[200];
    std::snprintf(text, sizeof text, "offered=%llu sent=%llu dropped=%llu waiting=%llu latest_us=%lld merged=%llu",
                  static_cast<unsigned long long>(counts.offered), static_cast<unsigned long long>(counts.sent),
                  static_cast<unsigned long long>(counts.dropped), static_cast<unsigned long long>(counts.waiting),
                  static_cast<long long>(counts.latest_ns / 1000), static_cast<unsigned long long>(merges_.merged()));
    return text;
}

std::string LineModel::Describe() const {
    const double character_us = clock_.bits() * 1e6 / clock_.baud();
    // 115200 baud at 10 bits gives 11520 characters/s: 886 records of 13 bytes or 167 of 69.
    const double characters_per_second = static_cast<double>(clock_.baud()) / clock_.bits();
    char text[240];
    std::snprintf(text, sizeof text,
                  "line timing %u baud, %u bits a character (%.2f us), %.0f records of %u bytes/s, "
                  "%.0f of %u bytes/s, buffer %zu bytes",
                  clock_.baud(), clock_.bits(), character_us, characters_per_second / kClassicRecord,
                  kClassicRecord, characters_per_second / kFdRecord, kFdRecord, kBufferBytes);
    std::string described = text;
    if (load_settings_.frames_per_second != 0)
        described += "; bus load " + std::to_string(load_settings_.frames_per_second) + " " +
                     LoadKind(load_settings_) + " frames/s" +
                     (load_settings_.seconds != 0 ? " for " + std::to_string(load_settings_.seconds) + " s" : "");
    return described;
}

}  // namespace taverlin::sim
