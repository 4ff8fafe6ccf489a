// The bytes this process holds on the heap right now, for tests that check
// that memory comes back once the library's queues are drained; and
// allocations that fail on demand, for tests of running out of memory.
#pragma once

#include <cstdint>
#include <thread>

namespace taverlin::test {

// Bytes allocated and not yet freed, counted over every thread; whether the
// count includes the allocator's rounding depends on the build.
int64_t HeapInUse();

// False where the sanitizer's allocator stands in and allocations cannot be
// made to fail.
bool CanFailAllocations();
// From now on every C++ allocation of every thread but `spared` throws
// std::bad_alloc, as it would with the address space exhausted.
void FailAllocationsExceptOn(std::thread::id spared);
void StopFailingAllocations();

}  // namespace taverlin::test
