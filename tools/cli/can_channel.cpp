#include "cli/can_channel.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include "common/frame_records.h"
#include "common/ini_hint.h"
#include "common/wall_clock.h"
#include "taverlin.h"

namespace taverlin::tools {
namespace {

// The library fills one of its two receive queues, chosen by the INI file's
// CAN/type. Waiting happens on the queue that delivered last, in slices of
// this length; the other queue is looked at between slices.
constexpr uint32_t kSliceMs = 50;
constexpr uint32_t kBatch = 64;

}  // namespace

CanChannel::~CanChannel() {
    if (device_ != 0) VELA_CloseDevice(device_);
}

bool CanChannel::Open(uint32_t index, const std::string& ini_path, std::string& error) {
    const std::string port = "COM" + std::to_string(index);
    if (!std::ifstream(ini_path)) {
        error = "cannot read INI file '" + ini_path + "'";
        return false;
    }
    // Receive timestamps count from the library's first export call, which
    // is the one below: its wall-clock time turns them into absolute time.
    wall_at_base_ = WallClockMicros();
    const TAVERLIN_ReferenceData reference{static_cast<uint32_t>(ini_path.size()), ini_path.c_str()};
    if (!VELA_SetReference(TAVERLIN_DEVICE_TYPE, index, 0, TAVERLIN_REFERENCE_FILE, &reference)) {
        error = "INI file '" + ini_path +
                "' lacks one of the sections UART, CAN, FORWARD or holds a value that is not a number" +
                IniFileHint(ini_path);
        return false;
    }
    device_ = VELA_OpenDevice(TAVERLIN_DEVICE_TYPE, index, 0);
    if (device_ == 0) {
        error = port + ": the port cannot be opened: it is missing or in use (on Linux TAVERLIN_COM" +
                std::to_string(index) + " names its device, e.g. the one taverlin-sim prints)";
        return false;
    }
    channel_ = VELA_InitCAN(device_, 0, nullptr);
    if (!VELA_StartCAN(channel_)) {
        error = port + ": the port cannot be started with the configured line settings";
        return false;
    }
    return true;
}

bool CanChannel::Send(const BusFrame& frame) {
    if (frame.fd) {
        const TAVERLIN_FdTransmitRecord record = ToFdTransmitRecord(frame);
        return VELA_TransmitFD(channel_, &record, 1) == 1;
    }
    const TAVERLIN_TransmitRecord record = ToTransmitRecord(frame);
    return VELA_Transmit(channel_, &record, 1) == 1;
}

std::string CanChannel::SendFailure() const {
    return "FORWARD/mode converts nothing, or the converter rejects it";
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
        std::vector<TAVERLIN_FdReceiveRecord> records(kBatch);
        const uint32_t count = VELA_ReceiveFD(channel_, records.data(), kBatch, wait);
        for (uint32_t i = 0; i < count; ++i)
            out.push_back({wall_at_base_ + records[i].timestamp, FromCanFdFrame(records[i].frame)});
        return count;
    }
    std::vector<TAVERLIN_ReceiveRecord> records(kBatch);
    const uint32_t count = VELA_Receive(channel_, records.data(), kBatch, wait);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back({wall_at_base_ + records[i].timestamp, FromCanFrame(records[i].frame)});
    return count;
}

}  // namespace taverlin::tools
