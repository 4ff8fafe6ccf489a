// Manual-reset kernel events.
#include "platform/win32/event_native.h"

namespace taverlin::platform {

Event::Event() : native_(std::make_unique<Native>()) {
    // CreateEventW reports failure with NULL, not INVALID_HANDLE_VALUE.
    native_->handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

Event::~Event() {
    if (native_->handle != nullptr) CloseHandle(native_->handle);
}

bool Event::Valid() const { return native_->handle != nullptr; }

void Event::Set() {
    if (native_->handle != nullptr) SetEvent(native_->handle);
}

void Event::Reset() {
    if (native_->handle != nullptr) ResetEvent(native_->handle);
}

bool Event::IsSet() const { return Wait(0) == WaitResult::kSignalled; }

WaitResult Event::Wait(uint32_t timeout_ms) const {
    if (native_->handle == nullptr) return WaitResult::kFailed;
    // kWaitForever has the value of INFINITE, so it passes through as is.
    switch (WaitForSingleObject(native_->handle, timeout_ms)) {
        case WAIT_OBJECT_0:
            return WaitResult::kSignalled;
        case WAIT_TIMEOUT:
            return WaitResult::kTimedOut;
        default:
            return WaitResult::kFailed;
    }
}

}  // namespace taverlin::platform
