/*
 * Times condition-variable wakes between a setter thread and the calling thread, which share a
 * flag and a time stamp under one mutex. The result is the median latency and the calling thread's
 * CPU time per wake.
 */
#include "thread_handoff.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_clock.h"

namespace bench {

ThreadHandoff MeasureThreadHandoff(uint32_t wakes) {
    std::mutex mutex;
    std::condition_variable woken;
    bool set = false;
    int64_t set_at = 0;
    std::vector<double> latencies_ms;
    latencies_ms.reserve(wakes);
    const double cpu_before = ThreadCpuSeconds();
    // The setter pauses as the latency benchmark does between records, so
    // that the waiter is asleep, not spinning, when it is woken.
    std::thread setter([&] {
        for (uint32_t i = 0; i < wakes; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(300));
            {
                std::lock_guard<std::mutex> guard(mutex);
                set = true;
                // Stamped before the unlock and the notify, so the latency includes both.
                set_at = MonotonicNs();
            }
            woken.notify_one();
        }
    });
    for (uint32_t i = 0; i < wakes; ++i) {
        std::unique_lock<std::mutex> hold(mutex);
        // The predicate catches a set that came before the wait began and ignores spurious wakes.
        woken.wait(hold, [&] { return set; });
        latencies_ms.push_back((MonotonicNs() - set_at) / 1e6);
        set = false;
    }
    const double cpu = ThreadCpuSeconds() - cpu_before;
    setter.join();
    std::sort(latencies_ms.begin(), latencies_ms.end());
    // With an even count the upper middle value is taken: index 2 of 4.
    return {latencies_ms.empty() ? 0 : latencies_ms[latencies_ms.size() / 2], cpu * 1e6 / std::max(wakes, 1u)};
}

}  // namespace bench
