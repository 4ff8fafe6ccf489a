#include "converter_child.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"
#include "pty_line.h"
#include "record_bytes.h"

namespace bench {

namespace {

void SleepUntilNs(int64_t when) {
    const timespec at{static_cast<time_t>(when / 1000000000), static_cast<long>(when % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

}  // namespace

ConverterChild::ConverterChild(int master, int slave, uint32_t bursts, uint32_t per_burst, bool fd,
                               uint32_t gap_ms) {
    // The bytes are made before the fork, so the child only writes and
    // sleeps: allocating after a fork of a threaded process could deadlock.
    const std::vector<uint8_t> all = FormatRecords(bursts * per_burst, fd, 0);
    const size_t burst_bytes = size_t{per_burst} * (fd ? 69 : 13);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    pid_ = fork();
    if (pid_ != 0) {
        close(pipe_ends[1]);
        report_ = pipe_ends[0];
        return;
    }
    close(pipe_ends[0]);
    // Just over the gap, as the library's read ends one gap after the last
    // byte. The extra millisecond covers the terminal itself: it hands a
    // long write to the reader in pieces, here up to about half a
    // millisecond apart, and with less a plain reader sees bursts merge too.
    const int64_t spacing_ns = int64_t{gap_ms} * 1000000 + 1000000;
    ConverterTimes times;
    times.first_write_ns = MonotonicNs();
    for (uint32_t b = 0; b < bursts; ++b) {
        WriteAll(master, all.data() + b * burst_bytes, burst_bytes);
        times.last_taken_ns = WaitTaken(slave);
        if (b + 1 < bursts) SleepUntilNs(times.last_taken_ns + spacing_ns);
    }
    const ssize_t ignored = write(pipe_ends[1], &times, sizeof times);
    (void)ignored;
    _exit(0);
}

ConverterTimes ConverterChild::Finish() {
    ConverterTimes times;
    if (read(report_, &times, sizeof times) != static_cast<ssize_t>(sizeof times)) times = ConverterTimes{};
    close(report_);
    int status = 0;
    waitpid(pid_, &status, 0);
    return times;
}

}  // namespace bench
