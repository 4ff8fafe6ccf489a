#include "pty_line.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "bench_clock.h"

namespace bench {

PtyLine::PtyLine(uint32_t com_index) {
    char name[128];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    setenv(("TAVERLIN_COM" + std::to_string(com_index)).c_str(), name, 1);
}

PtyLine::~PtyLine() {
    close(master_);
    close(slave_);
}

void WriteAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = write(fd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            pollfd out{fd, POLLOUT, 0};
            poll(&out, 1, 100);
        }
    }
}

int64_t WaitTaken(int slave) {
    // The terminal hands a long write to the reader's side in pieces, the
    // next one only some time after the reader took the previous one, so
    // the input queue counts as drained once it has stayed empty for a
    // while (half a millisecond: the hand-over takes longer on a busy
    // machine). The burst ended at the first of those empty looks.
    constexpr int kEmptyLooks = 10;
    const timespec step{0, 50000};
    int empty_looks = 0;
    int64_t first_empty = MonotonicNs();
    while (empty_looks < kEmptyLooks) {
        int waiting = 0;
        if (ioctl(slave, FIONREAD, &waiting) != 0) break;
        if (waiting != 0) {
            empty_looks = 0;
        } else if (empty_looks++ == 0) {
            first_empty = MonotonicNs();
        }
        nanosleep(&step, nullptr);
    }
    return first_empty;
}

}  // namespace bench
