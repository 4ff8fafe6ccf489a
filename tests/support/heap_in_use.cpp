// Sanitizer builds ask their allocator. Other builds count every C++
// allocation of the test program, the statically linked library included,
// through replacements of the global allocation functions.
#include "support/heap_in_use.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVERLIN_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVERLIN_SANITIZED_HEAP 1
#endif
#endif

#if defined(TAVERLIN_SANITIZED_HEAP)

#include <cstddef>

// Both runtimes provide it; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace taverlin::test {

int64_t HeapInUse() { return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes()); }

bool CanFailAllocations() { return false; }
// Does nothing in this build, so a test that expects std::bad_alloc must ask CanFailAllocations
// first and skip when it is false.
void FailAllocationsExceptOn(std::thread::id) {}
void StopFailingAllocations() {}

}  // namespace taverlin::test

#else

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so allocations made by static constructors elsewhere in the program are
// already counted correctly. Atomic because a block may be allocated on one thread and released on
// another.
std::atomic<int64_t> heap_in_use{0};
std::atomic<bool> failing{false};
std::thread::id spared;

// The size comes from the allocator both when a block is added to the count and when it is taken
// off, so the two amounts match even for a delete that is told no size. It may be larger than the
// size requested.
size_t BlockSize(void* block) {
#if defined(_WIN32)
    return _msize(block);
#else
    return malloc_usable_size(block);
#endif
}

void* Allocate(std::size_t size) noexcept {
    if (failing.load(std::memory_order_relaxed) && std::this_thread::get_id() != spared) return nullptr;
    // malloc(0) may return null, which the callers would take for exhausted memory, so an empty
    // request asks for one byte.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) heap_in_use.fetch_add(static_cast<int64_t>(BlockSize(block)));
    return block;
}

void Release(void* block) noexcept {
    if (block == nullptr) return;
    // The size must be read while the block is still allocated, hence before free.
    heap_in_use.fetch_sub(static_cast<int64_t>(BlockSize(block)));
    std::free(block);
}

// Throws at once when Allocate gives null; no std::new_handler is consulted.
void* AllocateOrThrow(std::size_t size) {
    void* block = Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

// The throwing, nothrow, array and sized forms share Allocate and Release, so a block counted by
// one of them is taken off by its matching delete.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }

namespace taverlin::test {

int64_t HeapInUse() { return heap_in_use.load(); }

bool CanFailAllocations() { return true; }

void FailAllocationsExceptOn(std::thread::id thread) {
    spared = thread;
    failing = true;
}

void StopFailingAllocations() { failing = false; }

}  // namespace taverlin::test

#endif
