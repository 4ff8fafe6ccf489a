#include "cli/frame_input.h"

#include "common/can_text.h"

namespace taverlin::tools {

InputLine ParseInputLine(std::string_view text) {
    InputLine line;
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || text[first] == '#') return line;
    line.kind = InputKind::kMalformed;
    if (text[first] == '(') {
        LogEntry entry;
        if (!ParseLogLine(text, entry, &line.error)) return line;
        line.frame = entry.frame;
        line.stamped = true;
        line.micros = entry.micros;
        line.bus_name = entry.interface;
    } else if (!ParseFrame(text, line.frame, &line.error)) {
        return line;
    }
    line.kind = InputKind::kFrame;
    return line;
}

int64_t LogTiming::WaitUs(uint64_t stamp_us, int64_t now_us) {
    if (!started_) {
        started_ = true;
        first_stamp_ = stamp_us;
        first_now_ = now_us;
        return 0;
    }
    if (stamp_us <= first_stamp_) return 0;
    // Counted from the first frame, so delays do not add up: first stamp 1000000 at clock 5000,
    // stamp 1250000 is due at 255000, and at clock 105000 the wait is 150000.
    const int64_t due = first_now_ + static_cast<int64_t>(stamp_us - first_stamp_);
    return due > now_us ? due - now_us : 0;
}

}  // namespace taverlin::tools
