// The bytes this process holds on the heap right now, for tests that check
// that memory comes back once the library's queues are drained.
#pragma once

#include <cstdint>

namespace taverlin::test {

// Bytes allocated and not yet freed, counted over every thread; whether the
// count includes the allocator's rounding depends on the build.
int64_t HeapInUse();

}  // namespace taverlin::test
