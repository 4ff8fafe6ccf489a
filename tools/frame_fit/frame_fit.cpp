#include "frame_fit/frame_fit.h"

#include <cstdio>
#include <cstring>

#include "common/frame_records.h"
#include "sim/converter_codec.h"
#include "transmit/frame_encoder.h"

namespace taverlin::tools {
namespace {

constexpr uint8_t kSegmented = 0x80;
constexpr uint8_t kRejectedSegment = 0xE0;
constexpr uint8_t kShortestWholeMessage = 3;  // header, function code, one byte

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// The bytes the library writes for the frame, or false when it refuses it.
bool Encode(const BusFrame& frame, const ConverterConfig& config, std::vector<uint8_t>& bytes) {
    if (frame.fd) {
        SegmentList<FdTransmitRecord> segments;
        return EncodeFdFrame(ToFdTransmitRecord(frame), config, segments, bytes);
    }
    SegmentList<TransmitRecord> segments;
    return EncodeFrame(ToTransmitRecord(frame), config, segments, bytes);
}

// A Modbus segment only becomes bytes with the rest of its message; the
// identity of the message is the same for a whole message of one frame.
BusFrame ModbusProbe(const BusFrame& frame) {
    BusFrame probe = frame;
    probe.data[0] = 0x00;
    if (probe.len < kShortestWholeMessage) probe.len = kShortestWholeMessage;
    return probe;
}

void CompareIdentity(const BusFrame& sent, const BusFrame& arrived, std::vector<std::string>& losses) {
    if (Identifier(arrived) != Identifier(sent)) {
        losses.push_back("identifier " + Hex(Identifier(sent)) + " arrives as " + Hex(Identifier(arrived)));
    }
    if (IsExtended(sent) && !IsExtended(arrived)) losses.push_back("the extended flag is dropped");
    if (!IsExtended(sent) && IsExtended(arrived)) losses.push_back("it arrives as an extended frame");
    if (!sent.fd && IsRemote(sent) && !IsRemote(arrived)) losses.push_back("the remote flag is dropped");
    if (sent.fd && arrived.fd && sent.flags != arrived.flags) {
        losses.push_back((sent.flags & kFlagBitRateSwitch) != 0 ? "the bit-rate switch is dropped"
                                                                 : "it arrives with the bit-rate switch");
    }
}

void ComparePayload(const BusFrame& sent, const BusFrame& arrived, std::vector<std::string>& losses) {
    if (arrived.len != sent.len) {
        losses.push_back("length " + std::to_string(sent.len) + " arrives as " + std::to_string(arrived.len));
    } else if (sent.len8_dlc != arrived.len8_dlc) {
        losses.push_back("DLC code " + std::to_string(sent.len8_dlc != 0 ? sent.len8_dlc : sent.len) +
                         " arrives as " + std::to_string(arrived.len8_dlc != 0 ? arrived.len8_dlc : arrived.len));
    } else if (!IsRemote(sent) && std::memcmp(sent.data, arrived.data, sent.len) != 0) {
        losses.push_back("the data bytes arrive changed");
    }
}

}  // namespace

std::vector<std::string> FrameLosses(const BusFrame& frame, const ConverterConfig& config) {
    const auto mode = static_cast<ForwardMode>(config.forward.mode);
    if (mode != ForwardMode::kTransparent && mode != ForwardMode::kTransparentWithId &&
        mode != ForwardMode::kFormatConversion && mode != ForwardMode::kModbus) {
        return {"not sent: FORWARD/mode " + std::to_string(config.forward.mode) + " converts nothing"};
    }
    const bool modbus = mode == ForwardMode::kModbus;
    if (modbus && frame.len > 0 && frame.data[0] >= kRejectedSegment) {
        return {"not sent: Modbus segment header " + Hex(frame.data[0]) + " is not a segment type"};
    }
    std::vector<std::string> losses;
    const bool bus_fd = config.can.type != 0;
    if (frame.fd && !bus_fd) losses.push_back("a CAN FD frame on a classic CAN bus (CAN/type 0)");
    if (!frame.fd && bus_fd) losses.push_back("a classic frame on a CAN FD bus (CAN/type " +
                                              std::to_string(config.can.type) + ")");

    const bool segment = modbus && frame.len > 0 && (frame.data[0] & kSegmented) != 0;
    std::vector<uint8_t> bytes;
    if (!Encode(segment ? ModbusProbe(frame) : frame, config, bytes)) {
        losses.push_back("not sent: the Modbus encoder refuses it (a whole message needs at least 3 bytes)");
        return losses;
    }
    const std::vector<BusFrame> arrived = sim::FromLine(bytes.data(), bytes.size(), config);
    if (arrived.empty()) {
        losses.push_back("nothing reaches the bus: the mode writes no bytes for it");
        return losses;
    }
    CompareIdentity(frame, arrived.front(), losses);
    if (modbus) return losses;
    ComparePayload(frame, arrived.front(), losses);
    if (arrived.size() > 1) losses.push_back("it is split into " + std::to_string(arrived.size()) + " frames");
    return losses;
}

std::string JoinLosses(const std::vector<std::string>& losses) {
    std::string text;
    for (const std::string& loss : losses) {
        if (!text.empty()) text += "; ";
        text += loss;
    }
    return text;
}

}  // namespace taverlin::tools
