// A wait on an event or an ordinary timer lasts whole scheduler ticks (about
// 15.6 ms on a default system), which would cut a 2 ms write gap to some 64
// frames per second. A high-resolution waitable timer (Windows 10 1803 and
// later) keeps the pause to its length without changing the system's timer
// resolution. Where it is not offered, the pause waits on the interrupt
// event until one tick before its end and yields the processor for the rest,
// watching the performance counter.
#include "platform/pause_timer.h"

#include "platform/win32/event_native.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace taverlin::platform {

namespace {

// Longer than the default scheduler tick, so the coarse wait never overshoots.
constexpr uint32_t kCoarseMarginMs = 16;

int64_t CounterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace

struct PauseTimer::Native {
    HANDLE timer = nullptr;
    int64_t frequency = 0;
};

PauseTimer::PauseTimer() : native_(std::make_unique<Native>()) {
    native_->timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    LARGE_INTEGER frequency;
    if (QueryPerformanceFrequency(&frequency)) native_->frequency = frequency.QuadPart;
}

PauseTimer::~PauseTimer() {
    if (native_->timer != nullptr) CloseHandle(native_->timer);
}

bool PauseTimer::Valid() const { return native_->timer != nullptr || native_->frequency > 0; }

PausePath PauseTimer::path() const {
    return native_->timer != nullptr ? PausePath::kHighResolutionTimer : PausePath::kCoarseWaitThenYield;
}

bool PauseTimer::Pause(uint32_t us, const Event& interrupt) {
    const HANDLE event = interrupt.native().handle;
    if (event == nullptr) return false;
    if (native_->timer != nullptr) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(us) * 10;  // relative, in 100 ns units
        if (!SetWaitableTimer(native_->timer, &due, 0, nullptr, nullptr, FALSE)) return false;
        const HANDLE objects[2] = {event, native_->timer};
        const DWORD woken = WaitForMultipleObjects(2, objects, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0 + 1) {
            CancelWaitableTimer(native_->timer);
            return false;
        }
        return true;
    }
    if (native_->frequency <= 0) return false;
    const int64_t end = CounterNow() + static_cast<int64_t>(us) * native_->frequency / 1000000;
    const uint32_t ms = us / 1000;
    if (ms > kCoarseMarginMs && WaitForSingleObject(event, ms - kCoarseMarginMs) != WAIT_TIMEOUT) return false;
    while (CounterNow() < end) {
        if (WaitForSingleObject(event, 0) != WAIT_TIMEOUT) return false;
        SwitchToThread();
    }
    return true;
}

}  // namespace taverlin::platform
