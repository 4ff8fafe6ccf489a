#include "server/monitor/monitor.h"

#include <utility>

namespace taverlin::server::monitor {

Monitor::Monitor(asio::io_context& hub_loop, std::vector<ServedBus> buses, AllowList allow)
    : hub_loop_(hub_loop), buses_(std::move(buses)), allow_(std::move(allow)), engine_(MakeMonitorEngine(*this)) {}

Monitor::~Monitor() { engine_->Stop(); }

void Monitor::Submit(size_t bus, const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) {
    BusHub& hub = *buses_[bus].hub;
    asio::post(hub_loop_, [&hub, frame, source] { hub.Submit(frame, source); });
}

bool Monitor::Allows(const std::string& address) const {
    asio::error_code failed;
    const asio::ip::address parsed = asio::ip::make_address(address, failed);
    // Text that is not an address is refused.
    return !failed && allow_.Allows(parsed);
}

}  // namespace taverlin::server::monitor
