/*
 * Links the engine to the server: frames are passed to the hub's loop, and addresses are checked
 * against the allow list.
 */
#include "server/monitor/monitor.h"

#include <utility>

namespace taverlin::server::monitor {

Monitor::Monitor(asio::io_context& hub_loop, BusHub& hub, DeviceLink& device, AllowList allow)
    : hub_loop_(hub_loop), hub_(hub), device_(device), allow_(std::move(allow)), engine_(MakeMonitorEngine(*this)) {}

Monitor::~Monitor() { engine_->Stop(); }

void Monitor::Submit(const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) {
    BusHub& hub = hub_;
    // Copies the frame and the source, as the hub's loop runs this after Submit may have returned.
    asio::post(hub_loop_, [&hub, frame, source] { hub.Submit(frame, source); });
}

bool Monitor::Allows(const std::string& address) const {
    asio::error_code failed;
    const asio::ip::address parsed = asio::ip::make_address(address, failed);
    // Text that is not an address is refused.
    return !failed && allow_.Allows(parsed);
}

}  // namespace taverlin::server::monitor
