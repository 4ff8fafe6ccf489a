// The descriptor behind a platform::Event, for the backend files that wait
// on an event and a port at once: an eventfd that is readable exactly while
// the event is set.
#pragma once

#include <mutex>

#include "platform/event.h"

namespace taverlin::platform {

struct Event::Native {
    int fd = -1;  // -1 when creation failed
    // Keeps the counter and the flag in step when Set and Reset race.
    std::mutex mutex;
    bool set = false;
};

}  // namespace taverlin::platform
