// A CAN channel as the dump and send tools use it: the converter through the
// library (CanChannel) or a bus shared by taverlin-server (ServerChannel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bus_frame.h"
#include "taverlin.h"

namespace taverlin::tools {

struct ReceivedFrame {
    uint64_t micros = 0;  // wall-clock time, microseconds since the Unix epoch
    BusFrame frame;
    bool sent_by_client = false;  // another client of a server sent it (with MarkSentFrames)
};

class FrameChannel {
public:
    virtual ~FrameChannel() = default;

    // Sends one frame; false when it was not sent.
    virtual bool Send(const BusFrame& frame) = 0;
    // Why the last Send failed, for a message.
    virtual std::string SendFailure() const = 0;

    // Waits up to `wait_ms` for received frames and appends them, oldest
    // first, to `out`. Returns the number appended.
    virtual size_t Receive(uint32_t wait_ms, std::vector<ReceivedFrame>& out) = 0;

    // From now on, frames that other clients of a server sent come with
    // sent_by_client set. False with the reason in `error` when the channel
    // cannot tell them apart.
    virtual bool MarkSentFrames(std::string& error) = 0;

    // The library's counters of the channel; false when they cannot be had.
    virtual bool ReadCounters(TAVERLIN_ChannelCountersEx& counters) = 0;

    // Why the channel cannot deliver any more (its device or its server went
    // away); empty while it can.
    virtual std::string GoneReason() const = 0;
};

}  // namespace taverlin::tools
