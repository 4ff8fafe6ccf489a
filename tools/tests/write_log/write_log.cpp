// No C++ library beyond headers: the same file is preloaded into 32-bit
// Wine processes.
#include "write_log/write_log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

using WriteCall = ssize_t (*)(int, const void*, size_t);

WriteCall RealWrite() {
    static const WriteCall real = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
    return real;
}

std::atomic<uint64_t> watched_device{0};  // 0: no log
std::atomic<int> log_fd{-1};

int64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool IsDevice(int fd, uint64_t device) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && static_cast<uint64_t>(status.st_rdev) == device;
}

}  // namespace

namespace taverlin::tools {

bool StartWriteLog(const char* device, const char* log_path) {
    struct stat status;
    if (stat(device, &status) != 0 || !S_ISCHR(status.st_mode)) return false;
    const int fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    log_fd.store(fd);
    watched_device.store(static_cast<uint64_t>(status.st_rdev));
    return true;
}

void StopWriteLog() {
    watched_device.store(0);
    const int fd = log_fd.exchange(-1);
    if (fd >= 0) close(fd);
}

}  // namespace taverlin::tools

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    const WriteCall real = RealWrite();
    const uint64_t device = watched_device.load();
    if (device == 0 || !IsDevice(fd, device)) return real(fd, bytes, count);
    const int64_t before = MonotonicNs();
    const ssize_t written = real(fd, bytes, count);
    const int64_t after = MonotonicNs();
    const int log = log_fd.load();
    if (written > 0 && log >= 0) {
        char line[80];
        const int length = std::snprintf(line, sizeof line, "%lld %lld %lld\n", static_cast<long long>(before),
                                         static_cast<long long>(after), static_cast<long long>(written));
        if (length > 0) real(log, line, static_cast<size_t>(length));
    }
    return written;
}
