// The log lines for the errors one client is sent, a refused command or
// frame each: every error's text, up to kPerSecond of them in a second;
// past that they are counted, and the count comes with the next line
// logged, or when the client leaves, so that a client sending garbage in a
// loop cannot fill the journal.
//   Note(t, "bad")              -> "sent error: bad"
//   the 11th within a second    -> "" (counted)
//   Note(t + 1 s, "bad")        -> "sent error: bad (after 5 errors not logged)"
//   Unlogged() with 5 counted   -> "5 errors not logged"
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
    std::string Note(Clock::time_point now, std::string_view text);
    // The count of errors not logged, as a line, and empty when there are
    // none; the count starts again.
    std::string Unlogged();

private:
    Clock::time_point second_{};
    size_t logged_ = 0;
    size_t unlogged_ = 0;
};

}  // namespace taverlin::server
