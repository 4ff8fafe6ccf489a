// The performance counter and the millisecond tick of kernel32.
#include "platform/clock.h"

#include "platform/win32/windows_lean.h"

namespace taverlin::platform {

int64_t CounterFrequency() {
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency)) return 0;
    return frequency.QuadPart;
}

bool ReadCounter(int64_t& value) {
    LARGE_INTEGER counter;
    if (!QueryPerformanceCounter(&counter)) return false;
    value = counter.QuadPart;
    return true;
}

uint32_t TickCountMs() { return GetTickCount(); }

void SleepMs(uint32_t ms) { Sleep(ms); }

}  // namespace taverlin::platform
