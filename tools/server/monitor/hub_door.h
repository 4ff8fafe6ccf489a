// What the monitor's Boost side may use of the server, without the server's
// standalone Asio in sight (the two cannot share a source file): the buses
// served, and for each one submitting a frame on the hub's loop, the
// device's settings and its counters; and the allow list. A bus is its
// index in buses().
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/bus_frame.h"
#include "config/converter_config.h"
#include "server/bus_observer.h"
#include "server/served_bus.h"
#include "taverlin.h"

namespace taverlin::server::monitor {

class HubDoor {
public:
    virtual ~HubDoor() = default;
    // Names and ports; the monitor never reaches the hubs or devices itself.
    virtual const std::vector<ServedBus>& buses() const = 0;
    // From any thread: the frame goes to the bus's ordered send queue.
    virtual void Submit(size_t bus, const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) = 0;
    // `address` as text, "127.0.0.1" or "::1".
    virtual bool Allows(const std::string& address) const = 0;
    virtual TAVERLIN_ChannelCountersEx counters(size_t bus) const = 0;
    virtual const ConverterConfig& config(size_t bus) const = 0;
};

}  // namespace taverlin::server::monitor
