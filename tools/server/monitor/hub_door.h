// What the monitor's Boost side may use of the server, without the server's
// standalone Asio in sight (the two cannot share a source file): submitting
// a frame on the hub's loop, the allow list, the device's settings and its
// counters.
#pragma once

#include <memory>
#include <string>

#include "common/bus_frame.h"
#include "config/converter_config.h"
#include "server/bus_observer.h"
#include "taverlin.h"

namespace taverlin::server::monitor {

class HubDoor {
public:
    virtual ~HubDoor() = default;
    // From any thread: the frame goes to the hub's ordered send queue.
    virtual void Submit(const tools::BusFrame& frame, const std::shared_ptr<FrameSource>& source) = 0;
    // `address` as text, "127.0.0.1" or "::1".
    virtual bool Allows(const std::string& address) const = 0;
    virtual TAVERLIN_ChannelCountersEx counters() const = 0;
    virtual const ConverterConfig& config() const = 0;
};

}  // namespace taverlin::server::monitor
