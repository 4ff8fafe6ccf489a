// What this process holds of the system: open handles (descriptors on
// POSIX) and threads.
#pragma once

#include <cstddef>

namespace taverlin::test {

struct ProcessCounts {
    size_t handles = 0;
    size_t threads = 0;
    bool operator==(const ProcessCounts& other) const {
        return handles == other.handles && threads == other.threads;
    }
};

ProcessCounts CountProcess();

}  // namespace taverlin::test
