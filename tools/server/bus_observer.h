// What the hub offers beside its clients, without Asio in sight (the bus
// monitor builds on another Asio): the sender of a frame, and an observer
// of the bus.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/frame_channel.h"

namespace taverlin::server {

// Who submits a frame: named in the log and to observers, and told (on the
// event loop's thread, while it lives) when the frame is not sent.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual const std::string& peer() const = 0;
    virtual void Reply(std::string_view message) = 0;
};

// Sees the bus as the hub does, on the event loop's thread: every batch of
// received frames, every frame the library took from a source, the
// converter going away and coming back, and the end.
class BusObserver {
public:
    virtual ~BusObserver() = default;
    virtual void OnReceived(const std::vector<tools::ReceivedFrame>& frames) = 0;
    virtual void OnSent(const tools::ReceivedFrame& frame, const std::string& source) = 0;
    // The converter's port went away; the bus stays offered while the server
    // waits for it to come back.
    virtual void OnGone(std::string_view /*why*/) {}
    // The port was opened again after OnGone.
    virtual void OnBack() {}
    virtual void OnClosed(std::string_view why) = 0;
};

}  // namespace taverlin::server
