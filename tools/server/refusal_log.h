// The log lines for the errors one client is sent, a refused command or
// frame each: every error's text, up to kPerSecond of them in a second;
// past that they are counted, and the count comes with the next line
// logged, or when the client leaves, so that a client sending garbage in a
// loop cannot fill the journal.
//   Note(t, "bad")              -> "sent error: bad"
//   the 11th within a second    -> "" (counted)
//   Note(t + 1 s, "bad")        -> "sent error: bad (after 5 errors not logged)"
//   Unlogged() with 5 counted   -> "5 errors not logged"
// Inline, for the MQTT link's sender, which logs its refusals as clients'
// are logged without the rest of the server.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace taverlin::server {

class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kPerSecond = 10;

    // The line to log for an error sent at `now`; empty when it is only
    // counted.
    std::string Note(Clock::time_point now, std::string_view text) {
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

    // The count of errors not logged, as a line, and empty when there are
    // none; the count starts again.
    std::string Unlogged() {
        if (unlogged_ == 0) return "";
        const std::string line = std::to_string(unlogged_) + " errors not logged";
        unlogged_ = 0;
        return line;
    }

private:
    Clock::time_point second_{};
    size_t logged_ = 0;
    size_t unlogged_ = 0;
};

}  // namespace taverlin::server
