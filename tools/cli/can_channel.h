// One converter on a COM port, driven through the library's exports as a CAN
// channel: opened, configured from an INI file and started by Open, closed
// by the destructor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/port_device.h"
#include "common/bus_frame.h"
#include "config/converter_config.h"

namespace taverlin::tools {

struct ReceivedFrame {
    uint64_t micros = 0;  // wall-clock time, microseconds since the Unix epoch
    BusFrame frame;
};

class CanChannel {
public:
    CanChannel() = default;
    CanChannel(const CanChannel&) = delete;
    CanChannel& operator=(const CanChannel&) = delete;
    ~CanChannel();

    // Loads `ini_path`, opens COM<index> (the device path `device` when it
    // is given) and starts reception. False with a message in `error` that
    // names the wrong key or the device and the system's reason.
    bool Open(uint32_t index, const std::string& ini_path, std::string& error, const std::string& device = "");

    // What in the INI file the library reads otherwise than a person may
    // expect; the tools print them.
    const std::vector<std::string>& config_warnings() const { return warnings_; }

    // The configuration as the library reads it, for what a frame loses.
    const ConverterConfig& config() const { return config_; }

    // True when the device is gone since Open: the simulator exited or the
    // adapter was pulled. The library's reads then just keep failing.
    bool PortGone() const { return watch_.Gone(); }

    // Sends one frame: a CAN FD frame with VELA_TransmitFD, a classic one
    // with VELA_Transmit.
    bool Send(const BusFrame& frame);

    // Waits up to `wait_ms` for received frames and appends them, oldest
    // first, to `out`. Returns the number appended.
    size_t Receive(uint32_t wait_ms, std::vector<ReceivedFrame>& out);

private:
    size_t Take(bool fd, uint32_t wait_ms, std::vector<ReceivedFrame>& out);

    uint32_t device_ = 0;
    uint32_t channel_ = 0;
    uint64_t wall_at_base_ = 0;
    bool fd_first_ = false;
    int64_t last_send_us_ = 0;  // monotonic; 0 before the first send
    int64_t drain_us_ = 0;
    std::vector<std::string> warnings_;
    ConverterConfig config_;
    DeviceWatch watch_;
};

}  // namespace taverlin::tools
