// The bus monitor in the browser: an HTTP server on a thread of its own that
// serves the page and, over a WebSocket, a live feed of the hub's traffic
// (trace rows, the fixed view's table, statistics), and takes the page's
// frames to the hub's ordered send queue. Its one door into the server is
// this class: it sees the bus as the hub's observer, submits on the hub's
// event loop, and reads the device's settings and counters.
#pragma once

#include <asio.hpp>
#include <memory>
#include <string>

#include "server/allow_list.h"
#include "server/bus_hub.h"
#include "server/device_link.h"
#include "server/monitor/monitor_engine.h"

namespace taverlin::server::monitor {

class Monitor : private HubDoor {
public:
    // `hub_loop` runs `hub`; both and `device` outlive the monitor.
    Monitor(asio::io_context& hub_loop, BusHub& hub, DeviceLink& device, AllowList allow);
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    ~Monitor() override;  // Stop

    // Binds the address and starts the thread; false with a message in
    // `error`. The device is open.
    bool Start(const MonitorSettings& settings, std::string& error) { return engine_->Start(settings, error); }
    // The address bound, as "127.0.0.1:8080" or "[::1]:8080".
    std::string endpoint() const { return engine_->endpoint(); }
    // The page's address with its token, "http://127.0.0.1:8080/?token=...":
    // to be printed once, at the start, and nowhere else.
    std::string url() const { return engine_->url(); }
    bool loopback() const { return engine_->loopback(); }
    // For the hub: what it sees reaches the pages.
    BusObserver& observer() { return engine_->observer(); }

    // Tells the pages why (or that the server stopped), closes them and
    // ends the thread, within about two seconds.
    void Stop() { engine_->Stop(); }

private:
    void Submit(const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) override;
    bool Allows(const std::string& address) const override;
    TAVERLIN_ChannelCountersEx counters() const override { return device_.Counters(); }
    const ConverterConfig& config() const override { return device_.config(); }

    asio::io_context& hub_loop_;
    BusHub& hub_;
    DeviceLink& device_;
    AllowList allow_;
    std::unique_ptr<MonitorEngine> engine_;
};

}  // namespace taverlin::server::monitor
