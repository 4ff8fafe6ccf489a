// The clocks the benchmarks measure with.
#pragma once

#include <cstdint>

namespace bench {

// CLOCK_MONOTONIC in nanoseconds: one clock for every process of a run.
int64_t MonotonicNs();

// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds();

// CPU time of the whole process (all its threads), in seconds.
double ProcessCpuSeconds();

}  // namespace bench
