// A poll with a timeout in nanoseconds keeps to well under a millisecond,
// so a pause is a wait for the interrupt event.
#include "platform/pause_timer.h"

#include <poll.h>

#include "platform/posix/event_native.h"
#include "platform/posix/wait_deadline.h"

namespace taverlin::platform {

struct PauseTimer::Native {};

PauseTimer::PauseTimer() : native_(std::make_unique<Native>()) {}
PauseTimer::~PauseTimer() = default;

bool PauseTimer::Valid() const { return true; }

PausePath PauseTimer::path() const { return PausePath::kPoll; }

bool PauseTimer::Pause(uint32_t us, const Event& interrupt) {
    if (interrupt.native().fd < 0) return false;
    pollfd watch{interrupt.native().fd, POLLIN, 0};
    return PollForNanos(&watch, 1, static_cast<int64_t>(us) * 1000) == 0;
}

}  // namespace taverlin::platform
