#include "cli/can_channel.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "cli/port_device.h"
#include "common/frame_records.h"
#include "common/wall_clock.h"
#include "config_check/config_check.h"
#include "taverlin.h"

namespace taverlin::tools {
namespace {

// The library fills one of its two receive queues, chosen by the INI file's
// CAN/type. Waiting happens on the queue that delivered last, in slices of
// this length; the other queue is looked at between slices.
constexpr uint32_t kSliceMs = 50;

// The library stamps every port's frames from one base, taken at the
// process's first export call; its wall-clock time turns them into absolute
// time, the same for every channel, so that frames of two ports sort in the
// order they arrived.
struct TimeBase {
    uint64_t wall = WallClockMicros();
    int64_t monotonic = MonotonicMicros();
};

const TimeBase& LibraryTimeBase() {
    static const TimeBase base;
    return base;
}

// Names the device path and the system's reason; `variable` is the
// environment variable that maps the port, when a COM name was given on a
// system that has one.
std::string OpenError(const std::string& port, const std::string& path, const std::string& variable) {
    const std::string reason = OpenFailureReason(path);
    std::string error = port + ": the port cannot be opened: " + path;
    if (!variable.empty() && std::getenv(variable.c_str()) != nullptr) error += " (from " + variable + ")";
    error += ": " + (reason.empty() ? std::string("the library refused it") : reason);
    if (!variable.empty())
        error += "; on Linux " + variable + " names the device of " + port +
                 " (e.g. the one taverlin-sim prints), or give the device path as PORT";
    return error;
}

// The keys a failed start may stem from: the ones the check warns about,
// else the values in use.
std::string LineSettings(const ConfigCheck& check) {
    const std::string problems = check.LineSettingProblems();
    if (!problems.empty()) return problems;
    const UartSettings& uart = check.config.uart;
    return "UART/baud " + std::to_string(uart.baud) + ", databit " + std::to_string(uart.databit) + ", stopbit " +
           std::to_string(uart.stopbit) + ", parity " + std::to_string(uart.parity);
}

}  // namespace

CanChannel::~CanChannel() { Close(); }

// The library lets the written frames leave the line before it closes.
void CanChannel::Close() {
    if (device_ != 0) VELA_CloseDevice(device_);
    device_ = 0;
    channel_ = 0;
}

bool CanChannel::Open(uint32_t index, const std::string& ini_path, std::string& error, const std::string& device) {
    const std::string number = std::to_string(index);
    if (!device.empty() && !MapPortToDevice(index, device)) {
        error = device + ": device paths as PORT are for Linux; give COMn";
        return false;
    }
    const std::string path = ResolvedDevicePath(index);
    port_ = device.empty() ? "COM" + number : device;
    const std::string& port = port_;
    warnings_.clear();

    // The library only says yes or no to a configuration: the check says
    // which key is wrong.
    const ConfigCheck check = CheckConfigFile(ini_path);
    if (check.HasErrors()) {
        error = "INI file '" + ini_path + "': " + check.FirstError() + " (taverlin-config " + ini_path +
                " shows every key)";
        return false;
    }
    for (const ConfigFinding& finding : check.findings)
        if (finding.level == FindingLevel::kWarning)
            warnings_.push_back("INI file '" + ini_path + "': " + finding.key + ": " + finding.text);

    // Taken before the first export call of the process, whichever channel
    // makes it.
    LibraryTimeBase();
    const TAVERLIN_ReferenceData reference{static_cast<uint32_t>(ini_path.size()), ini_path.c_str()};
    if (!VELA_SetReference(TAVERLIN_DEVICE_TYPE, index, 0, TAVERLIN_REFERENCE_FILE, &reference)) {
        error = "INI file '" + ini_path + "' was refused by the library";
        return false;
    }
    device_ = VELA_OpenDevice(TAVERLIN_DEVICE_TYPE, index, 0);
    if (device_ == 0) {
        error = OpenError(port, path, device.empty() ? PortMappingVariable(index) : "");
        return false;
    }
    channel_ = VELA_InitCAN(device_, 0, nullptr);
    if (!VELA_StartCAN(channel_)) {
        error = port + ": the port " + path + " cannot be started with the configured line settings (" +
                LineSettings(check) + ")";
        return false;
    }
    watch_.Start(path);
    config_ = check.config;
    return true;
}

bool CanChannel::Send(const BusFrame& frame) {
    bool sent = false;
    if (frame.fd) {
        const TAVERLIN_FdTransmitRecord record = ToFdTransmitRecord(frame);
        sent = VELA_TransmitFD(channel_, &record, 1) == 1;
    } else {
        const TAVERLIN_TransmitRecord record = ToTransmitRecord(frame);
        sent = VELA_Transmit(channel_, &record, 1) == 1;
    }
    Sent(&frame, sent ? 1 : 0, sent ? nullptr : &frame);
    return sent;
}

size_t CanChannel::SendBatch(const std::vector<BusFrame>& frames) {
    const uint32_t count = static_cast<uint32_t>(frames.size());
    if (count == 0) return 0;
    size_t sent = 0;
    if (frames[0].fd) {
        std::vector<TAVERLIN_FdTransmitRecord> records;
        for (const BusFrame& frame : frames) records.push_back(ToFdTransmitRecord(frame));
        sent = VELA_TransmitFD(channel_, records.data(), count);
    } else {
        std::vector<TAVERLIN_TransmitRecord> records;
        for (const BusFrame& frame : frames) records.push_back(ToTransmitRecord(frame));
        sent = VELA_Transmit(channel_, records.data(), count);
    }
    Sent(frames.data(), sent, sent < frames.size() ? &frames[sent] : nullptr);
    return sent;
}

void CanChannel::Sent(const BusFrame* first, size_t taken, const BusFrame* refused) {
    if (!Modbus()) return;
    for (size_t i = 0; i < taken; ++i) modbus_order_.Took(first[i]);
    misfit_ = refused != nullptr ? modbus_order_.Misfit(*refused) : "";
}

std::string CanChannel::SendFailure() const {
    if (watch_.Gone()) return GoneReason();
    if (!misfit_.empty()) return "the library refuses " + misfit_;
    return "the write failed or the converter rejects it";
}

TAVERLIN_ChannelCountersEx CanChannel::Counters() const {
    TAVERLIN_ChannelCountersEx counters{};
    counters.size = sizeof counters;
    VELA_ReadChannelCountersEx(channel_, &counters);
    return counters;
}

bool CanChannel::ReadCounters(TAVERLIN_ChannelCountersEx& counters) {
    counters = Counters();
    return true;
}

std::string CanChannel::GoneReason() const {
    if (!watch_.Gone()) return "";
    return port_ + ": the port hung up: its device is gone (the simulator exited or the adapter was unplugged)";
}

uint64_t CanChannel::ClockMicros() const {
    const TimeBase& base = LibraryTimeBase();
    return base.wall + static_cast<uint64_t>(MonotonicMicros() - base.monotonic);
}

size_t CanChannel::Receive(uint32_t wait_ms, std::vector<ReceivedFrame>& out) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const uint32_t slice = static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 0, kSliceMs));
        size_t taken = Take(fd_first_, slice, out);
        if (taken == 0) {
            taken = Take(!fd_first_, 0, out);
            if (taken != 0) fd_first_ = !fd_first_;
        }
        if (taken != 0 || slice == 0) return taken;
    }
}

size_t CanChannel::Take(bool fd, uint32_t wait_ms, std::vector<ReceivedFrame>& out) {
    const int32_t wait = static_cast<int32_t>(wait_ms);
    if (fd) {
        const uint32_t count = VELA_ReceiveFD(channel_, fd_batch_.data(), kBatch, wait);
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({LibraryTimeBase().wall + fd_batch_[i].timestamp, FromCanFdFrame(fd_batch_[i].frame)});
        return count;
    }
    const uint32_t count = VELA_Receive(channel_, batch_.data(), kBatch, wait);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back({LibraryTimeBase().wall + batch_[i].timestamp, FromCanFrame(batch_[i].frame)});
    return count;
}

}  // namespace taverlin::tools
