// The clocks the benchmarks measure with.
#pragma once

#include <cstdint>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of a run.
int64_t MonotonicNs();

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds();

}  // namespace bench
