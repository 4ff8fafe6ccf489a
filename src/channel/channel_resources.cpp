/*
 * Builds a device's queues, events and timer as one shared unit, handed out only when each part is
 * valid.
 */
#include "channel/channel_resources.h"

#include <new>

namespace taverlin {

std::shared_ptr<ChannelResources> ChannelResources::Create() {
    try {
        auto made = std::make_shared<ChannelResources>();
        if (!made->can_queue.Valid() || !made->fd_queue.Valid() || !made->stop.Valid() ||
            !made->pause_interrupt.Valid() || !made->pause.Valid()) {
            // Dropping the sole reference here destroys the parts already made.
            return nullptr;
        }
        return made;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace taverlin
