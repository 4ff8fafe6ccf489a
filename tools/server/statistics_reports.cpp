#include "server/statistics_reports.h"

#include <chrono>
#include <utility>

#include "socketcand/messages.h"

namespace taverlin::server {
namespace {

// Statistics more often than this would be most of what a client reads.
constexpr uint64_t kShortestStatisticsUs = 10000;

}  // namespace

bool StatisticsReports::Set(const BusHub& hub, uint64_t interval_us, Reply reply, std::string& error) {
    if (interval_us != 0 && interval_us < kShortestStatisticsUs) {
        error = "statistics more often than every 10 ms are not served";
        return false;
    }
    interval_us_ = interval_us;
    timer_.cancel();
    if (interval_us_ != 0) {
        timer_.expires_after(std::chrono::microseconds(interval_us_));
        Next(hub, std::move(reply));
    }
    return true;
}

void StatisticsReports::Next(const BusHub& hub, Reply reply) {
    timer_.async_wait([this, &hub, reply = std::move(reply)](const asio::error_code& error) {
        if (error) return;
        const BusTraffic& traffic = hub.traffic();
        if (!reply(socketcand::NumbersMessage("stat", {traffic.received_bytes, traffic.received_frames,
                                                       traffic.sent_bytes, traffic.sent_frames})))
            return;
        timer_.expires_at(timer_.expiry() + std::chrono::microseconds(interval_us_));
        Next(hub, reply);
    });
}

std::string StatisticsReports::CountersMessage(const BusHub& hub, bool named) {
    return socketcand::CountersMessage(hub.counters(), named);
}

}  // namespace taverlin::server
