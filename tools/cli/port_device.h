// The device file behind a tool's PORT: which path the library opens for
// it, why that path cannot be opened, and whether it is still the device
// the tool started with (a pseudo-terminal vanishes when its simulator
// exits, a USB adapter when it is pulled).
//   index 3, TAVERLIN_COM3=/dev/pts/7 -> "/dev/pts/7 (TAVERLIN_COM3)"
//   index 3, nothing set               -> "/dev/ttyS3"
//   Windows, index 3                   -> "\\.\COM3"
// One source file per system: port_device_posix.cpp, port_device_win32.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace taverlin::tools {

// The path the library opens for COM<index>, as it chooses it.
std::string ResolvedDevicePath(uint32_t index);

// The environment variable that names the device of COM<index>; empty where
// the system names its ports only by number (Windows).
std::string PortMappingVariable(uint32_t index);

// Makes the library open `path` for COM<index>; false where the system
// names its ports only by number (Windows).
bool MapPortToDevice(uint32_t index, const std::string& path);

// Why `path` cannot be opened for reading and writing, in the system's words
// with what to do; empty when it opens, is a terminal device and can be
// locked. A port that another program holds gets kShareAdvice.
std::string OpenFailureReason(const std::string& path);

// One program holds a converter's port at a time; the server is how several
// share it.
constexpr char kShareAdvice[] =
    "; to share one converter among programs, run taverlin-server on its port and give the others "
    "--server HOST:PORT";

class DeviceWatch {
public:
    DeviceWatch();
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    // Remembers which device `path` names now.
    void Start(const std::string& path);
    // True when `path` no longer names that device.
    bool Gone() const;

private:
    struct Identity;
    std::string path_;
    std::unique_ptr<Identity> identity_;
};

}  // namespace taverlin::tools
