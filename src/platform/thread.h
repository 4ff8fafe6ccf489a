// One platform thread, created held before its entry runs so that its
// priority can be raised first. The owner decides when it runs, how long to
// wait for it and when to let go of it.
#pragma once

#include <cstdint>
#include <memory>

namespace taverlin::platform {

class Thread {
public:
    using Entry = uint32_t (*)(void* argument);

    Thread();
    ~Thread();  // lets go of a thread still held (see Release)
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the thread without running `entry` yet. False when the system
    // refuses or a thread is already held.
    bool CreateSuspended(Entry entry, void* argument);
    bool Exists() const;
    uint32_t Id() const;

    // Best effort: a priority above normal (time-critical on Windows, a
    // raised nice value on POSIX), where the system grants it.
    bool RaisePriority();
    // Lets a created thread run its entry. False when it cannot.
    bool Resume();
    // True when the thread has ended within `timeout_ms`.
    bool WaitEnded(uint32_t timeout_ms);
    // Ends a thread: one that was never resumed leaves without running its
    // entry; one that runs is waited for until its entry returns (threads are
    // never killed), so the owner must have raised its stop signal before.
    bool Terminate();
    // Lets go of the thread; one still running goes on and ends by itself.
    void Release();

    struct Native;

private:
    std::unique_ptr<Native> native_;
};

}  // namespace taverlin::platform
