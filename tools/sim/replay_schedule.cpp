/*
 * Turns log text into frames with send offsets that never go backwards: LoadReplay reads the whole
 * file and hands its text to ParseReplay, which works line by line. Both leave the caller's
 * entries untouched on failure.
 */
#include "sim/replay_schedule.h"

#include <fstream>
#include <sstream>

#include "common/can_text.h"

namespace taverlin::sim {

bool ParseReplay(std::string_view text, std::vector<ReplayEntry>& entries, std::string& error) {
    std::vector<ReplayEntry> parsed;
    uint64_t first = 0;
    int64_t previous = 0;
    size_t number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Blank lines count too, so the number matches the one an editor shows.
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        tools::LogEntry entry;
        std::string why;
        if (!tools::ParseLogLine(line, entry, &why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
        if (parsed.empty()) first = entry.micros;
        int64_t offset = entry.micros >= first ? static_cast<int64_t>(entry.micros - first) : 0;
        // Stamps 100, 400, 200, 300 give offsets 0, 300, 300, 300: a step back is held at the
        // largest offset so far.
        if (offset < previous) offset = previous;
        previous = offset;
        parsed.push_back({offset, entry.frame});
    }
    entries = std::move(parsed);
    return true;
}

bool LoadReplay(const std::string& path, std::vector<ReplayEntry>& entries, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read replay file '" + path + "'";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // An empty file gives an empty schedule and true.
    if (!ParseReplay(text.str(), entries, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace taverlin::sim
