// One converter on a COM port, driven through the library's exports as a CAN
// channel: opened, configured from an INI file and started by Open, closed
// by Close or the destructor.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/frame_channel.h"
#include "cli/port_device.h"
#include "config/converter_config.h"
#include "frame_fit/modbus_order.h"
#include "taverlin.h"

namespace taverlin::tools {

class CanChannel : public FrameChannel {
public:
    CanChannel() = default;
    CanChannel(const CanChannel&) = delete;
    CanChannel& operator=(const CanChannel&) = delete;
    ~CanChannel() override;

    // Loads `ini_path`, opens COM<index> (the device path `device` when it
    // is given) and starts reception. False with a message in `error` that
    // names the wrong key or the device and the system's reason.
    bool Open(uint32_t index, const std::string& ini_path, std::string& error, const std::string& device = "");
    // Closes the device, so that Open may open it anew (once it came back).
    void Close();

    // What in the INI file the library reads otherwise than a person may
    // expect; the tools print them.
    const std::vector<std::string>& config_warnings() const { return warnings_; }

    // The configuration as the library reads it, for what a frame loses.
    const ConverterConfig& config() const { return config_; }

    // The library's reads just keep failing once the device is gone (the
    // simulator exited, the adapter was pulled): the device file tells.
    std::string GoneReason() const override;

    // Sends one frame: a CAN FD frame with VELA_TransmitFD, a classic one
    // with VELA_Transmit.
    bool Send(const BusFrame& frame) override;
    // Sends `frames`, all CAN FD or all classic (as the first one is), with
    // one VELA_TransmitFD or VELA_Transmit call; the number sent.
    size_t SendBatch(const std::vector<BusFrame>& frames);
    // The device gone, a Modbus segment out of its place, or else what the
    // library's no may mean.
    std::string SendFailure() const override;

    // What the library has counted on the channel since it was started.
    TAVERLIN_ChannelCountersEx Counters() const;
    bool ReadCounters(TAVERLIN_ChannelCountersEx& counters) override;

    // Nothing to mark: no other program can send on a port this one holds.
    bool MarkSentFrames(std::string&) override { return true; }

    // Waits up to `wait_ms` for received frames and appends them, oldest
    // first, to `out`. Returns the number appended.
    size_t Receive(uint32_t wait_ms, std::vector<ReceivedFrame>& out) override;

    // The time now on the clock of received frames (wall-clock microseconds
    // at the library's first call plus the library's count since then),
    // for stamping an event beside them, such as a frame the library took.
    uint64_t ClockMicros() const;

private:
    bool Modbus() const { return static_cast<ForwardMode>(config_.forward.mode) == ForwardMode::kModbus; }
    // Notes the frames the library took; `refused`, when not null, is the
    // one it did not.
    void Sent(const BusFrame* first, size_t taken, const BusFrame* refused);

    size_t Take(bool fd, uint32_t wait_ms, std::vector<ReceivedFrame>& out);

    // Records taken from the library per call, into buffers kept for the
    // channel's life rather than made anew for every wait.
    static constexpr uint32_t kBatch = 64;
    std::array<TAVERLIN_ReceiveRecord, kBatch> batch_{};
    std::array<TAVERLIN_FdReceiveRecord, kBatch> fd_batch_{};

    uint32_t device_ = 0;
    // Read by Counters from any thread while a server closes and opens the
    // port again; the library answers a stale handle with nothing.
    std::atomic<uint32_t> channel_{0};
    bool fd_first_ = false;
    std::string port_;  // COM<n> or the device path, for messages
    std::vector<std::string> warnings_;
    ConverterConfig config_;
    DeviceWatch watch_;
    ModbusOrder modbus_order_;
    std::string misfit_;  // why the last refused frame did not fit, if it is known
};

}  // namespace taverlin::tools
