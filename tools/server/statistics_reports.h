// A client's figures of the bus: the < stat > reports of socketcand's
// < statistics interval > (received bytes and frames, sent bytes and
// frames), every interval with the deadlines adding up from the first, and
// this server's < counters > of the library.
//   < statistics 1000000 > -> < stat 9 3 19 5 > every second
//   < statistics 0 >       -> the reports stop
//   < counters >           -> < counters read written decoded given_up not_carried timeouts lost >
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/bus_hub.h"

namespace taverlin::server {

class StatisticsReports {
public:
    // Writes a report to the client; false once the client ends, which ends
    // the reports. It keeps the client alive while reports are due.
    using Reply = std::function<bool(std::string_view message)>;

    explicit StatisticsReports(const asio::any_io_executor& executor) : timer_(executor) {}

    // Reports of `hub`, which outlives them, every `interval_us` from now on
    // through `reply`, in place of any earlier ones; 0 ends them. False, with
    // the reason in `error` and the earlier reports going on, for an
    // interval too short to serve.
    bool Set(const BusHub& hub, uint64_t interval_us, Reply reply, std::string& error);
    void Stop() { timer_.cancel(); }

    // The answer to < counters > about `hub`, by position, or with `named`
    // < counters names >.
    static std::string CountersMessage(const BusHub& hub, bool named);

private:
    void Next(const BusHub& hub, Reply reply);

    asio::steady_timer timer_;
    uint64_t interval_us_ = 0;
};

}  // namespace taverlin::server
