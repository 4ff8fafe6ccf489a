// Manual-reset events on eventfd: Set makes the descriptor readable, Reset
// drains it, and a wait is a poll for readability, so an event can be waited
// for together with a serial port.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/posix/event_native.h"
#include "platform/posix/wait_deadline.h"

namespace taverlin::platform {

Event::Event() : native_(std::make_unique<Native>()) {
    native_->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Event::~Event() {
    if (native_->fd >= 0) close(native_->fd);
}

bool Event::Valid() const { return native_->fd >= 0; }

void Event::Set() {
    if (native_->fd < 0) return;
    std::lock_guard<std::mutex> guard(native_->mutex);
    if (native_->set) return;
    const uint64_t one = 1;
    if (write(native_->fd, &one, sizeof one) == sizeof one) native_->set = true;
}

void Event::Reset() {
    if (native_->fd < 0) return;
    std::lock_guard<std::mutex> guard(native_->mutex);
    if (!native_->set) return;
    uint64_t value = 0;
    if (read(native_->fd, &value, sizeof value) == sizeof value) native_->set = false;
}

bool Event::IsSet() const {
    if (native_->fd < 0) return false;
    std::lock_guard<std::mutex> guard(native_->mutex);
    return native_->set;
}

WaitResult Event::Wait(uint32_t timeout_ms) const {
    if (native_->fd < 0) return WaitResult::kFailed;
    pollfd watch{native_->fd, POLLIN, 0};
    const int ready = PollFor(&watch, 1, timeout_ms);
    if (ready < 0) return WaitResult::kFailed;
    if (ready == 0) return WaitResult::kTimedOut;
    return (watch.revents & POLLIN) != 0 ? WaitResult::kSignalled : WaitResult::kFailed;
}

}  // namespace taverlin::platform
