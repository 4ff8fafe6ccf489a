#include "server/bus_service.h"

#include <utility>

#include "frame_fit/frame_fit.h"
#include "server/server_log.h"

namespace taverlin::server {

// The settings the library read for the device say what of a client's frame
// the bus would not carry; no client is served before the open.
BusService::BusService(asio::io_context& io, BusPort port, bool verbose, GoneHandler on_gone)
    : io_(io),
      port_(std::move(port)),
      hub_(io, device_, {port_.name, verbose},
           [this](const tools::BusFrame& frame) {
               return tools::JoinLosses(tools::FrameLosses(frame, device_.config()));
           }),
      on_gone_(std::move(on_gone)),
      retry_(io) {}

bool BusService::Open(std::string& error) {
    return device_.Open(
        port_.port, port_.config_path, [this](std::vector<tools::ReceivedFrame> frames) { hub_.Post(std::move(frames)); },
        [this](const std::string& why) { asio::post(io_, [this, why] { Gone(why); }); }, error, port_.device);
}

void BusService::Stop(std::string_view why) {
    stopped_ = true;
    retry_.cancel();
    // The hub first: the receive thread may wait in the hub for the loop
    // that runs this.
    hub_.CloseAll(why);
    device_.Stop();
}

void BusService::Gone(const std::string& why) {
    if (stopped_) return;
    hub_.Gone(why);
    device_.Close();
    RetryLater();
    on_gone_(*this, why);
}

void BusService::RetryLater() {
    retry_.expires_after(kRetryInterval);
    retry_.async_wait([this](const asio::error_code& cancelled) {
        if (cancelled || stopped_) return;
        std::string error;
        if (!device_.Reopen(error)) {
            RetryLater();
            return;
        }
        Log(port_.name + ": the converter is back on " + port_.port_name());
        hub_.Back();
    });
}

}  // namespace taverlin::server
