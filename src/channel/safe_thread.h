// A reusable worker thread: created held, given the highest priority, then
// let run; stopped through a stop signal that its work watches, never killed.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/lock.h"
#include "platform/thread.h"

namespace taverlin {

class CSafeThread {
public:
    enum State : int32_t { kNoThread = 0, kRunning = 1, kCreated = 2 };

    CSafeThread() = default;
    virtual ~CSafeThread() = default;
    CSafeThread(const CSafeThread&) = delete;
    CSafeThread& operator=(const CSafeThread&) = delete;

    // Creates and starts the thread unless one exists. A thread that an
    // earlier Stop gave up on is waited for first, up to kLingerLimitMs, so
    // two never overlap. False when no thread runs afterwards (the earlier
    // one still runs, Prepare refused, or the system gave no thread).
    bool Start();
    // Waits up to `limit_ms` for a thread that an earlier Stop gave up on;
    // true when none is left.
    bool AwaitLingering(uint32_t limit_ms);
    // Raises the stop signal and waits up to kStopGraceMs for the thread;
    // 1 when it ended in that time. A slower thread is left to end by itself.
    int Stop();
    // Ends the thread: one that never ran leaves without running its work,
    // one that runs is waited for (threads are never killed), so raise the
    // stop signal first: Shutdown does both.
    int Terminate();
    // For destruction: raise the stop signal, give the thread the grace
    // time, then terminate it.
    void Shutdown();
    // Lets go of the threads without waiting for them: for the library's
    // unload, when none of them can run its code any more (each holds the
    // module until its last act) and waiting under the loader lock could
    // wait for ever, for a thread that needs that lock to end, or for the
    // very thread that unloads.
    void Abandon();

    State state();
    uint32_t thread_id();

    static constexpr uint32_t kStopGraceMs = 100;
    static constexpr uint32_t kLingerLimitMs = 2000;

protected:
    virtual uint32_t Run() = 0;
    virtual void SetStopSignal(bool raised) = 0;
    // Called by Start once no earlier thread is left, before the new one is
    // made; false stops the start.
    virtual bool Prepare() { return true; }
    // Undoes Prepare when no thread could be made.
    virtual void Unprepare() {}

private:
    struct Threads {
        std::unique_ptr<platform::Thread> current;
        std::unique_ptr<platform::Thread> lingering;
    };

    static uint32_t ThreadEntry(void* self);
    // Both threads, the worker left stopped.
    Threads TakeThreads();

    int32_t stop_requested_ = 0;
    std::unique_ptr<platform::Thread> thread_;
    // A thread that outlived the grace of Stop: it still runs until it sees
    // the stop signal, so the next Start must wait for it.
    std::unique_ptr<platform::Thread> lingering_;
    uint32_t thread_id_ = 0;
    State state_ = kNoThread;
    platform::Lock lock_;
};

}  // namespace taverlin
