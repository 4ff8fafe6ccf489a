#include "support/process_counts.h"

#include <dirent.h>

namespace taverlin::test {

namespace {

size_t EntriesOf(const char* directory) {
    DIR* listing = opendir(directory);
    if (listing == nullptr) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(listing);
    return count;
}

}  // namespace

// The listing's own descriptor is open while the first is counted, the same
// every time.
ProcessCounts CountProcess() { return {EntriesOf("/proc/self/fd"), EntriesOf("/proc/self/task")}; }

}  // namespace taverlin::test
