#include "cli/port_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace taverlin::tools {

std::string PortMappingVariable(uint32_t index) { return "TAVERLIN_COM" + std::to_string(index); }

std::string ResolvedDevicePath(uint32_t index) {
    const char* mapped = std::getenv(PortMappingVariable(index).c_str());
    // A variable that is set but empty counts as not set.
    if (mapped != nullptr && *mapped != '\0') return mapped;
    return "/dev/ttyS" + std::to_string(index);
}

bool MapPortToDevice(uint32_t index, const std::string& path) {
    // The 1 replaces an existing value, so the given path wins over a mapping from the user's
    // environment.
    return setenv(PortMappingVariable(index).c_str(), path.c_str(), 1) == 0;
}

std::string OpenFailureReason(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        std::string reason = std::strerror(error);
        if (error == ENOENT) reason += " (no such device: is it plugged in, or the simulator running?)";
        if (error == EACCES) reason += " (add yourself to the device's group, usually dialout, and log in again)";
        if (error == EBUSY) reason += std::string(" (another program has it open)") + kShareAdvice;
        return reason;
    }
    // The library sets the line up with termios, which only a terminal
    // device has; it locks the port, and another program's lock makes it
    // refuse.
    termios settings {};
    const bool terminal = tcgetattr(fd, &settings) == 0;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (!terminal) return "it is not a serial port (tcgetattr fails: not a terminal device)";
    return locked ? std::string("in use: another program holds it") + kShareAdvice : "";
}

// A device file is the same device while its device number and inode are.
struct DeviceWatch::Identity {
    dev_t device = 0;
    ino_t inode = 0;
};

// Constructor and destructor are defined here because unique_ptr needs the complete Identity to
// create and delete it.
DeviceWatch::DeviceWatch() : identity_(std::make_unique<Identity>()) {}
DeviceWatch::~DeviceWatch() = default;

void DeviceWatch::Start(const std::string& path) {
    path_ = path;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        // st_rdev is the number of the device itself; st_dev would name the file system that holds
        // the device file.
        identity_->device = status.st_rdev;
        identity_->inode = status.st_ino;
    }
}

bool DeviceWatch::Gone() const {
    struct stat status {};
    // Other failures, such as a denied directory, do not prove that the device went away.
    if (stat(path_.c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
    return status.st_rdev != identity_->device || status.st_ino != identity_->inode;
}

}  // namespace taverlin::tools
