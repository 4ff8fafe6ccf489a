// What a listener does when accept fails (out of descriptors, for one): the
// client stays waiting in the backlog, and an accept asked for at once
// fails at once, so the next waits kAcceptRetryPause; the failure is logged
// once until an accept succeeds again, and the recovery once. The socketcand
// listener and the monitor's HTTP port keep their own timers (they run on
// two different Asio libraries) and share this.
#pragma once

#include <chrono>
#include <string>
#include <utility>

namespace taverlin::server {

// Short enough that a waiting client hardly notices, long enough that a
// failing accept costs nothing.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(100);

class AcceptFailures {
public:
    // `prefix` begins each line ("monitor: " or nothing), `what` names who
    // is accepted ("clients").
    AcceptFailures(std::string prefix, std::string what) : prefix_(std::move(prefix)), what_(std::move(what)) {}

    // Logs the first failure of an episode.
    void Failed(const std::string& error);
    // Logs the end of an episode.
    void Succeeded();

private:
    std::string prefix_;
    std::string what_;
    bool failing_ = false;
};

}  // namespace taverlin::server
