// The device file behind a tool's PORT: which path the library opens for
// it, why that path cannot be opened, and whether it is still the device
// the tool started with (a pseudo-terminal vanishes when its simulator
// exits, a USB adapter when it is pulled).
//   index 3, TAVERLIN_COM3=/dev/pts/7 -> "/dev/pts/7 (TAVERLIN_COM3)"
//   index 3, nothing set               -> "/dev/ttyS3"
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace taverlin::tools {

// The path the library opens for COM<index>, as it chooses it.
std::string ResolvedDevicePath(uint32_t index);

// Why `path` cannot be opened for reading and writing, in the system's words
// with what to do; empty when it opens and can be locked.
std::string OpenFailureReason(const std::string& path);

class DeviceWatch {
public:
    // Remembers which device `path` names now.
    void Start(const std::string& path);
    // True when `path` no longer names that device.
    bool Gone() const;

private:
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace taverlin::tools
