/*
 * Opens one end of a serial line and moves raw bytes over its non-blocking descriptor. OpenPty or
 * OpenDevice comes first, once per object, since each overwrites fd_ without closing an earlier
 * one; ReadSome, Waiting and WriteAll then work on it. slave_ is set only for a pseudo-terminal,
 * and ReadSome uses that to tell an idle device from a failed line.
 */
#include "sim/sim_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/device_settings.h"

namespace taverlin::sim {
namespace {

// Reads errno, so it must run before any clean-up call such as close, which may change it.
std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool SetNonBlocking(int fd) {
    // The old flags are read first because F_SETFL replaces the whole set.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

SimLine::~SimLine() {
    if (fd_ >= 0) close(fd_);
    if (slave_ >= 0) close(slave_);
}

bool SimLine::OpenPty(std::string& error) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        error = SystemError("openpty");
        return false;
    }
    // Raw from the start: whatever reaches the line before the library sets
    // its own mode must not be echoed or rewritten.
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    const char* name = ttyname(slave);
    if (name == nullptr || !SetNonBlocking(master)) {
        error = SystemError("pseudo-terminal");
        close(master);
        close(slave);
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    fd_ = master;
    slave_ = slave;
    path_ = name;
    return true;
}

bool SimLine::OpenDevice(const std::string& path, const UartSettings& uart, std::string& error) {
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, where a Ctrl-C
    // byte could raise a signal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(path);
        return false;
    }
    if (!ApplyDeviceSettings(fd, uart, error)) {
        error = path + ": " + error;
        close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

ssize_t SimLine::ReadSome(uint8_t* buffer, size_t capacity) {
    for (;;) {
        const ssize_t got = read(fd_, buffer, capacity);
        if (got > 0) return got;
        // An existing serial device (no pseudo-terminal of our own) is raw
        // with VMIN and VTIME 0: it reads 0 bytes when nothing waits, which
        // is no end; its hang-up shows in poll.
        if (got == 0 && slave_ < 0) return 0;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return -1;
    }
}

uint64_t SimLine::Waiting() const {
    int waiting = 0;
    return ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<uint64_t>(waiting) : 0;
}

bool SimLine::WriteAll(const uint8_t* bytes, size_t count, const volatile std::sig_atomic_t& stop,
                       std::string& error) {
    size_t done = 0;
    // A stop also ends in true, so true does not prove that all bytes went out.
    while (done < count && !stop) {
        const ssize_t put = write(fd_, bytes + done, count - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{fd_, POLLOUT, 0};
            // The wait ends after 100 ms at the latest so that stop is looked at again; the result
            // is unused because the next write shows the state of the line.
            poll(&wait, 1, 100);
            continue;
        }
        error = SystemError("write to " + path_);
        return false;
    }
    return true;
}

}  // namespace taverlin::sim
