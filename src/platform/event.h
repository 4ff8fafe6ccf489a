// A manual-reset event: once set it stays set, waking every waiter, until
// reset. Waits take milliseconds; kWaitForever waits without limit.
#pragma once

#include <cstdint>
#include <memory>

namespace taverlin::platform {

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

enum class WaitResult { kSignalled, kTimedOut, kFailed };

class Event {
public:
    Event();  // unsignalled
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the system could not create the event; every other
    // operation then fails or does nothing.
    bool Valid() const;
    void Set();
    void Reset();
    WaitResult Wait(uint32_t timeout_ms) const;
    // Whether the event is set now, without waiting (and, where the
    // platform allows, without a system call).
    bool IsSet() const;

    struct Native;  // defined by the platform backend
    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

}  // namespace taverlin::platform
