#include "channel/safe_thread.h"

#include <utility>

#include "platform/event.h"

namespace taverlin {

bool CSafeThread::AwaitLingering(uint32_t limit_ms) {
    std::unique_ptr<platform::Thread> lingering;
    {
        platform::LockGuard guard(lock_);
        lingering = std::move(lingering_);
    }
    // Its stop signal is still raised, so it ends at its next look at it.
    if (!lingering || lingering->WaitEnded(limit_ms)) return true;
    platform::LockGuard guard(lock_);
    lingering_ = std::move(lingering);
    return false;
}

bool CSafeThread::Start() {
    {
        platform::LockGuard guard(lock_);
        if (state_ != kNoThread) return true;
    }
    if (!AwaitLingering(kLingerLimitMs)) return false;
    {
        platform::LockGuard guard(lock_);
        if (state_ != kNoThread) return true;
        if (!Prepare()) return false;
        stop_requested_ = 0;
        SetStopSignal(false);
        auto thread = std::make_unique<platform::Thread>();
        // A thread that cannot be created leaves the worker stopped, so a
        // later start can try again, and holds nothing meanwhile.
        if (!thread->CreateSuspended(&CSafeThread::ThreadEntry, this)) {
            Unprepare();
            return false;
        }
        thread_id_ = thread->Id();
        thread_ = std::move(thread);
        state_ = kCreated;
        thread_->RaisePriority();
        if (thread_->Resume()) state_ = kRunning;
        return state_ == kRunning;
    }
}

int CSafeThread::Stop() {
    {
        platform::LockGuard guard(lock_);
        if (state_ == kNoThread) return 0;
        stop_requested_ = 1;
        SetStopSignal(true);
    }
    {
        platform::LockGuard guard(lock_);
        if (state_ == kCreated && thread_ && thread_->Resume()) state_ = kRunning;
    }
    platform::Thread* thread;
    {
        platform::LockGuard guard(lock_);
        thread = thread_.get();
    }
    // Only Stop, Terminate and the destructor replace thread_, and they run
    // on the owner's side one at a time, so the pointer stays valid here.
    const int ended = thread && thread->WaitEnded(kStopGraceMs) ? 1 : 0;
    {
        platform::LockGuard guard(lock_);
        if (thread_) {
            if (!ended) lingering_ = std::move(thread_);
            thread_.reset();
            thread_id_ = 0;
            state_ = kNoThread;
        }
    }
    return ended;
}

CSafeThread::Threads CSafeThread::TakeThreads() {
    platform::LockGuard guard(lock_);
    Threads taken{std::move(thread_), std::move(lingering_)};
    thread_id_ = 0;
    state_ = kNoThread;
    return taken;
}

int CSafeThread::Terminate() {
    const Threads taken = TakeThreads();
    const std::unique_ptr<platform::Thread>& thread = taken.current;
    const std::unique_ptr<platform::Thread>& lingering = taken.lingering;
    // Outside the lock: where a thread cannot be killed, terminating waits
    // for its entry to return, and the entry takes the lock on its way out.
    const int result = thread && thread->Terminate() ? 1 : 0;
    if (lingering) lingering->Terminate();
    return result;
}

void CSafeThread::Shutdown() {
    platform::Thread* thread;
    platform::Thread* lingering;
    {
        platform::LockGuard guard(lock_);
        stop_requested_ = 1;
        SetStopSignal(true);
        if (state_ == kCreated && thread_) thread_->Resume();
        thread = thread_.get();
        lingering = lingering_.get();
    }
    if (thread) thread->WaitEnded(kStopGraceMs);
    if (lingering) lingering->WaitEnded(kStopGraceMs);
    Terminate();
}

void CSafeThread::Abandon() {
    // Their destructors close the handles and never wait.
    TakeThreads();
}

CSafeThread::State CSafeThread::state() {
    platform::LockGuard guard(lock_);
    return state_;
}

uint32_t CSafeThread::thread_id() {
    platform::LockGuard guard(lock_);
    return thread_id_;
}

uint32_t CSafeThread::ThreadEntry(void* argument) {
    auto* self = static_cast<CSafeThread*>(argument);
    const uint32_t code = self->Run();
    platform::LockGuard guard(self->lock_);
    if (self->thread_ && self->stop_requested_ == 0) {
        // The work ended by itself: the worker is stopped. The handle is
        // kept as lingering so whoever comes next waits for this thread to
        // be gone before touching the object.
        self->lingering_ = std::move(self->thread_);
        self->thread_id_ = 0;
        self->state_ = kNoThread;
    }
    return code;
}

}  // namespace taverlin
