// What a device needs only while it is open or started: the two receive
// queues with their events, the worker's stop event, and the pause of the
// paced writes with the event that cuts it short. Made by the call that opens
// or starts the device and let go of by the close; a receiver or a worker
// that still holds it keeps it alive until it is done with it.
#pragma once

#include <memory>

#include "frame/records.h"
#include "channel/receive_queue.h"
#include "platform/event.h"
#include "platform/pause_timer.h"

namespace taverlin {

struct ChannelResources {
    // nullptr when the system refuses one of the parts (or memory runs out).
    static std::shared_ptr<ChannelResources> Create();

    ReceiveQueue<ReceiveRecord> can_queue;
    ReceiveQueue<FdReceiveRecord> fd_queue;
    platform::Event stop;             // ends the worker's loop
    platform::Event pause_interrupt;  // set while a lifecycle call waits for the write path
    platform::PauseTimer pause;
};

}  // namespace taverlin
