// One bus of the server for the whole run: the converter's DeviceLink and
// the BusHub of the bus's clients, which stay while the converter goes away
// and comes back, so that what refers to them stays valid. Once the
// converter has gone, its port is tried again every second (the library
// tells of no device arriving) until it opens.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "server/bus_hub.h"
#include "server/device_link.h"
#include "server/served_bus.h"
#include "server/server_options.h"

namespace taverlin::server {

class BusService {
public:
    // Runs on the event loop once the converter went away, after its
    // clients were told; the service tries the port again from then on.
    using GoneHandler = std::function<void(const BusService& bus, const std::string& why)>;

    static constexpr auto kRetryInterval = std::chrono::seconds(1);

    BusService(asio::io_context& io, BusPort port, bool verbose, GoneHandler on_gone);
    BusService(const BusService&) = delete;
    BusService& operator=(const BusService&) = delete;

    // The first open, as the server starts; false with a message in `error`.
    bool Open(std::string& error);
    // Tells the clients why the server ends, closes them and the converter,
    // and tries the port no more.
    void Stop(std::string_view why);

    // Whether the converter is there (not gone since it was last opened).
    bool present() const { return !hub_.gone(); }
    const BusPort& port() const { return port_; }
    ServedBus served() { return {port_.name, port_.port_name(), &hub_, &device_}; }

private:
    void Gone(const std::string& why);
    void RetryLater();

    asio::io_context& io_;
    BusPort port_;
    DeviceLink device_;
    BusHub hub_;
    GoneHandler on_gone_;
    asio::steady_timer retry_;
    bool stopped_ = false;
};

}  // namespace taverlin::server
