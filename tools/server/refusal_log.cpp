#include "server/refusal_log.h"

namespace taverlin::server {

std::string RefusalLog::Note(Clock::time_point now, std::string_view text) {
    if (logged_ == 0 || now - second_ >= std::chrono::seconds(1)) {
        second_ = now;
        logged_ = 0;
    }
    if (logged_ == kPerSecond) {
        ++unlogged_;
        return "";
    }
    ++logged_;
    std::string line = "sent error: " + std::string(text);
    const std::string unlogged = Unlogged();
    return unlogged.empty() ? line : line + " (after " + unlogged + ")";
}

std::string RefusalLog::Unlogged() {
    if (unlogged_ == 0) return "";
    const std::string line = std::to_string(unlogged_) + " errors not logged";
    unlogged_ = 0;
    return line;
}

}  // namespace taverlin::server
