#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/monitor/system_random.h"

namespace taverlin::server::monitor {

bool SystemRandom(uint8_t* bytes, size_t size, std::string& error) {
    const int file = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        error = std::string("cannot open /dev/urandom: ") + std::strerror(errno);
        return false;
    }
    size_t got = 0;
    while (got < size) {
        const ssize_t read = ::read(file, bytes + got, size - got);
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) {
            error = std::string("cannot read /dev/urandom: ") + (read < 0 ? std::strerror(errno) : "it ended");
            ::close(file);
            return false;
        }
        got += static_cast<size_t>(read);
    }
    ::close(file);
    return true;
}

}  // namespace taverlin::server::monitor
