// Threads on pthreads. POSIX has no suspended creation, so a new thread
// first waits at a gate that Resume opens; a thread let go of before it was
// resumed leaves the gate without running its entry. Threads are never
// killed (that would leave locks held): Terminate waits for the entry.
#include "platform/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/event.h"

namespace taverlin::platform {

namespace {

// Shared by the thread and its Thread object, so either may go first.
struct Shared {
    Thread::Entry entry;
    void* argument;
    std::mutex mutex;
    std::condition_variable changed;
    bool resumed = false;
    bool abandoned = false;  // released before it was resumed
    bool raise_priority = false;
    bool ended = false;
};

// A nice value well above normal for the thread itself. Real-time
// scheduling is avoided on purpose: over pseudo-terminals it let the reader
// preempt the writer in the middle of a burst and split it into two reads.
constexpr int kRaisedNice = -10;

void* ThreadStart(void* parameter) {
    auto* shared = static_cast<std::shared_ptr<Shared>*>(parameter);
    std::shared_ptr<Shared> state = std::move(*shared);
    delete shared;
    bool run;
    bool raise;
    {
        std::unique_lock<std::mutex> hold(state->mutex);
        state->changed.wait(hold, [&] { return state->resumed || state->abandoned; });
        run = state->resumed;
        raise = state->raise_priority;
    }
    // Only the thread knows its own kernel id; without the privilege to
    // raise it the thread goes on at its normal priority.
    if (run && raise) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kRaisedNice);
    if (run) state->entry(state->argument);
    {
        std::lock_guard<std::mutex> hold(state->mutex);
        state->ended = true;
    }
    state->changed.notify_all();
    return nullptr;
}

std::atomic<uint32_t> next_thread_id{1};

}  // namespace

struct Thread::Native {
    pthread_t thread{};
    bool exists = false;
    bool joined = false;
    uint32_t id = 0;
    std::shared_ptr<Shared> shared;
};

Thread::Thread() : native_(std::make_unique<Native>()) {}
Thread::~Thread() { Release(); }

bool Thread::CreateSuspended(Entry entry, void* argument) {
    if (native_->exists) return false;
    auto shared = std::make_shared<Shared>();
    shared->entry = entry;
    shared->argument = argument;
    auto* parameter = new std::shared_ptr<Shared>(shared);
    if (pthread_create(&native_->thread, nullptr, &ThreadStart, parameter) != 0) {
        delete parameter;
        return false;
    }
    native_->exists = true;
    native_->joined = false;
    native_->id = next_thread_id.fetch_add(1);
    native_->shared = std::move(shared);
    return true;
}

bool Thread::Exists() const { return native_->exists; }
uint32_t Thread::Id() const { return native_->id; }

bool Thread::RaisePriority() {
    if (!native_->exists) return false;
    std::lock_guard<std::mutex> hold(native_->shared->mutex);
    native_->shared->raise_priority = true;
    return true;
}

bool Thread::Resume() {
    if (!native_->exists) return false;
    {
        std::lock_guard<std::mutex> hold(native_->shared->mutex);
        native_->shared->resumed = true;
    }
    native_->shared->changed.notify_all();
    return true;
}

bool Thread::WaitEnded(uint32_t timeout_ms) {
    if (!native_->exists) return false;
    Shared& shared = *native_->shared;
    {
        std::unique_lock<std::mutex> hold(shared.mutex);
        const auto ended = [&] { return shared.ended; };
        if (timeout_ms == kWaitForever) {
            shared.changed.wait(hold, ended);
        } else if (!shared.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), ended)) {
            return false;
        }
    }
    if (!native_->joined) {
        pthread_join(native_->thread, nullptr);
        native_->joined = true;
    }
    return true;
}

bool Thread::Terminate() {
    if (!native_->exists) return false;
    {
        std::lock_guard<std::mutex> hold(native_->shared->mutex);
        if (!native_->shared->resumed) native_->shared->abandoned = true;
    }
    native_->shared->changed.notify_all();
    return WaitEnded(kWaitForever);
}

void Thread::Release() {
    if (!native_->exists) return;
    {
        std::lock_guard<std::mutex> hold(native_->shared->mutex);
        if (!native_->shared->resumed) native_->shared->abandoned = true;
    }
    native_->shared->changed.notify_all();
    if (!native_->joined) pthread_detach(native_->thread);
    native_->exists = false;
    native_->joined = false;
    native_->id = 0;
    native_->shared.reset();
}

}  // namespace taverlin::platform
