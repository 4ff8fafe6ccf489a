// What one wake from one thread to another costs on this machine: the
// floor under any receive path where a worker reads the port and the
// application's thread waits for its records, as the library's does. A
// reader that reads the port on its own thread (as python-can's serial
// interface does) pays no such hand-off, so the difference between the two
// latencies is set here, not by the library.
#pragma once

#include <cstdint>

namespace bench {

struct ThreadHandoff {
    double p50_ms = 0;           // from the set to the waiter's return
    double waiter_cpu_us = 0;    // CPU of the waiting thread per wake
};

ThreadHandoff MeasureThreadHandoff(uint32_t wakes);

}  // namespace bench
