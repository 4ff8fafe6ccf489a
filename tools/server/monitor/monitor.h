// The bus monitor in the browser: an HTTP server on a thread of its own that
// serves the page and, over a WebSocket, a live feed of the hub's traffic
// (trace rows, the fixed view's table, statistics) of every bus the server
// serves, and takes the page's frames to the chosen hub's ordered send
// queue. Its one door into the server is this class: it sees each bus as
// its hub's observer, submits on the hubs' event loop, and reads each
// device's settings and counters.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/allow_list.h"
#include "server/bus_hub.h"
#include "server/device_link.h"
#include "server/monitor/monitor_engine.h"
#include "server/served_bus.h"

namespace taverlin::server::monitor {

class Monitor : private HubDoor {
public:
    // `hub_loop` runs every bus's hub; the hubs and devices outlive the
    // monitor. The page shows the buses in this order.
    Monitor(asio::io_context& hub_loop, std::vector<ServedBus> buses, AllowList allow);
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
    // For the hub of `buses[bus]`: what it sees reaches the pages.
    BusObserver& observer(size_t bus) { return engine_->observer(bus); }

    // Tells the pages why (or that the server stopped), closes them and
    // ends the thread, within about two seconds.
    void Stop() { engine_->Stop(); }

private:
    const std::vector<ServedBus>& buses() const override { return buses_; }
    void Submit(size_t bus, const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) override;
    bool Allows(const std::string& address) const override;
    TAVERLIN_ChannelCountersEx counters(size_t bus) const override { return buses_[bus].device->Counters(); }
    const ConverterConfig& config(size_t bus) const override { return buses_[bus].device->config(); }

    asio::io_context& hub_loop_;
    const std::vector<ServedBus> buses_;
    AllowList allow_;
    std::unique_ptr<MonitorEngine> engine_;
};

}  // namespace taverlin::server::monitor
