/*
 * Gathers the bursts a ConverterChild writes to a pseudo-terminal into chunks with ppoll and read
 * until the expected byte total has arrived, then divides the reading thread's CPU time and its
 * read calls by the number of bursts.
 */
#include "read_floor.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "bench_clock.h"
#include "converter_child.h"
#include "pty_line.h"

namespace bench {

ReadFloor MeasureReadFloor(uint32_t bursts, uint32_t per_burst, bool fd, uint32_t gap_ms) {
    PtyLine line(0);
    const size_t burst_bytes = size_t{per_burst} * (fd ? 69 : 13);
    const timespec gap{static_cast<time_t>(gap_ms / 1000), static_cast<long>(gap_ms % 1000) * 1000000L};
    uint8_t buffer[5120];
    uint64_t reads = 0, total = 0, odd = 0;
    const double before = ThreadCpuSeconds();
    ConverterChild converter(line.master(), line.slave(), bursts, per_burst, fd, gap_ms);
    while (total < burst_bytes * bursts) {
        size_t got = 0;
        bool first = true;
        while (got < sizeof buffer) {
            pollfd in{line.slave(), POLLIN, 0};
            // The wait for a chunk's first byte has no limit; after that, gap_ms of silence ends
            // the chunk.
            const int ready = ppoll(&in, 1, first ? nullptr : &gap, nullptr);
            if (ready <= 0) break;
            const ssize_t n = read(line.slave(), buffer + got, sizeof buffer - got);
            ++reads;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
            first = false;
        }
        if (got == 0) break;
        total += got;
        // Adds one for a chunk of any other size, so a burst split in two counts twice.
        odd += got != burst_bytes;
    }
    const double cpu = ThreadCpuSeconds() - before;
    converter.Finish();
    return {cpu * 1e6 / bursts, static_cast<double>(reads) / bursts, static_cast<double>(odd)};
}

}  // namespace bench
