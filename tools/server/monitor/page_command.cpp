#include "server/monitor/page_command.h"

#include "common/can_text.h"

namespace taverlin::server::monitor {
namespace {

constexpr uint32_t kLongestPeriodMs = 60000;
constexpr uint32_t kMostJobs = 64;

bool Number(std::string_view text, uint32_t low, uint32_t high, uint32_t& value) {
    // Six digits keep the value at 999999 or less, so the arithmetic below cannot overflow.
    if (text.empty() || text.size() > 6) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value >= low && value <= high;
}

bool Frame(std::string_view text, PageCommand& command, std::string& error) {
    std::string why;
    if (tools::ParseFrame(text, command.frame, &why)) return true;
    error = "'" + std::string(text) + "' is not a frame: " + why;
    return false;
}

bool Bus(std::string_view name, const std::vector<std::string>& buses, PageCommand& command, std::string& error) {
    size_t bus = 0;
    if (!FindBus(name, buses, bus, error)) return false;
    command.bus = bus;
    return true;
}

}  // namespace

std::string_view CommandWord(std::string_view& rest) {
    const size_t end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    return word;
}

bool FindBus(std::string_view name, const std::vector<std::string>& buses, size_t& bus, std::string& error) {
    for (size_t i = 0; i < buses.size(); ++i) {
        if (buses[i] == name) {
            bus = i;
            return true;
        }
    }
    std::string names;
    for (const std::string& one : buses) names += (names.empty() ? "" : ", ") + one;
    error = "no bus '" + std::string(name.substr(0, 20)) + "': the monitor watches " + names;
    return false;
}

bool ParsePageCommand(std::string_view text, const std::vector<std::string>& buses, PageCommand& command,
                      std::string& error) {
    using Kind = PageCommand::Kind;
    std::string_view rest = text;
    const std::string_view verb = CommandWord(rest);
    PageCommand parsed;
    if (verb == "filter") {
        parsed.kind = Kind::kFilter;
        parsed.text = std::string(rest);
    } else if (verb == "bus") {
        parsed.kind = Kind::kBus;
        if (!rest.empty() && !Bus(CommandWord(rest), buses, parsed, error)) return false;
    } else if (verb == "send") {
        parsed.kind = Kind::kSend;
        if (!Bus(CommandWord(rest), buses, parsed, error) || !Frame(rest, parsed, error)) return false;
    } else if (verb == "cyclic" || verb == "stop") {
        parsed.kind = verb == "stop" ? Kind::kStop : Kind::kCyclic;
        if (!Number(CommandWord(rest), 0, kMostJobs - 1, parsed.job)) {
            error = "the job number is 0-" + std::to_string(kMostJobs - 1);
            return false;
        }
        if (parsed.kind == Kind::kCyclic) {
            if (!Number(CommandWord(rest), 1, kLongestPeriodMs, parsed.period_ms)) {
                error = "the period is 1-" + std::to_string(kLongestPeriodMs) + " ms";
                return false;
            }
            if (!Bus(CommandWord(rest), buses, parsed, error) || !Frame(rest, parsed, error)) return false;
        }
    } else if (verb == "pause" || verb == "resume" || verb == "reset") {
        parsed.kind = verb == "pause" ? Kind::kPause : verb == "resume" ? Kind::kResume : Kind::kReset;
    } else {
        error = "unknown command '" + std::string(verb.substr(0, 20)) + "'";
        return false;
    }
    if ((parsed.kind == Kind::kPause || parsed.kind == Kind::kResume || parsed.kind == Kind::kReset ||
         parsed.kind == Kind::kStop || parsed.kind == Kind::kBus) &&
        !rest.empty()) {
        error = "'" + std::string(verb) + "' takes nothing more";
        return false;
    }
    command = parsed;
    return true;
}

}  // namespace taverlin::server::monitor
