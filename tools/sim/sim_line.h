// The converter's end of the serial line: the master side of a fresh
// pseudo-terminal (the library opens its slave), or a serial device. The
// descriptor is non-blocking; the caller polls it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <csignal>
#include <cstdint>
#include <string>

#include "config/converter_config.h"

namespace taverlin::sim {

class SimLine {
public:
    SimLine() = default;
    ~SimLine();
    SimLine(const SimLine&) = delete;
    SimLine& operator=(const SimLine&) = delete;

    // A raw pseudo-terminal; path() is the device the library is to open.
    bool OpenPty(std::string& error);
    // An existing serial device, set up with the UART section's settings.
    bool OpenDevice(const std::string& path, const UartSettings& uart, std::string& error);

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // What has arrived, at most `capacity` bytes: 0 when nothing is there,
    // -1 when the line failed.
    ssize_t ReadSome(uint8_t* buffer, size_t capacity);
    // How many bytes wait to be read; 0 when the line cannot say.
    uint64_t Waiting() const;
    // Every byte, waiting for the line to take them; gives up, without an
    // error, once `stop` is set: a pseudo-terminal that nothing reads stays
    // full for ever.
    bool WriteAll(const uint8_t* bytes, size_t count, const volatile std::sig_atomic_t& stop, std::string& error);

private:
    int fd_ = -1;
    // The pseudo-terminal's slave stays open here, so the master never sees
    // a hang-up while no library process has the port open.
    int slave_ = -1;
    std::string path_;
};

}  // namespace taverlin::sim
