#include "frame_fit/frame_fit.h"

#include <cstdio>
#include <cstring>

#include "channel/character_time.h"
#include "channel/write_pacer.h"
#include "common/frame_records.h"
#include "receive/receive_assembler.h"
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

// The frames the library hands the program for one burst of the
// converter's bytes and the silence after it, as its receive worker
// assembles them. A CAN FD configuration hands every frame over its CAN FD
// queue.
std::vector<BusFrame> Received(const std::vector<uint8_t>& bytes, const ConverterConfig& config) {
    const ReceiveClock clock(1, 0);
    ReceiveAssembler assembler;
    DecodedRecords out;
    std::vector<BusFrame> frames;
    const auto take = [&] {
        for (const ReceiveRecord& record : out.classic) frames.push_back(FromCanFrame(record.frame));
        for (const FdReceiveRecord& record : out.fd) frames.push_back(FromCanFdFrame(record.frame));
    };
    // The burst comes after a quiet line and is followed by one.
    assembler.Paused(LinePause::kQuiet, config, clock, out);
    assembler.Arrived(bytes.data(), bytes.size(), config, clock, out);
    take();
    assembler.Paused(LinePause::kQuiet, config, clock, out);
    take();
    return frames;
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

// A CAN FD frame cannot exist on a classic bus at all; a classic frame on
// a CAN FD bus can, and what becomes of it is in what arrives.
void CheckBusKind(const BusFrame& frame, const ConverterConfig& config, std::vector<std::string>& losses) {
    if (frame.fd && config.can.type == 0) losses.push_back("a CAN FD frame on a classic CAN bus (CAN/type 0)");
}

// What differs between the frame and the first frame that arrives, with
// `nothing` when none does.
void CompareArrived(const BusFrame& frame, const std::vector<BusFrame>& arrived, const ConverterConfig& config,
                    const char* nothing, std::vector<std::string>& losses) {
    if (arrived.empty()) {
        losses.push_back(nothing);
        return;
    }
    const bool kind_named = frame.fd && config.can.type == 0;
    if (!kind_named && frame.fd != arrived.front().fd)
        losses.push_back(arrived.front().fd ? "a classic frame arrives as a CAN FD frame (CAN/type " +
                                                  std::to_string(config.can.type) + ")"
                                            : "a CAN FD frame arrives as a classic frame");
    CompareIdentity(frame, arrived.front(), losses);
    if (config.forward.mode == static_cast<uint16_t>(ForwardMode::kModbus)) return;
    ComparePayload(frame, arrived.front(), losses);
    if (arrived.size() > 1) losses.push_back("it is split into " + std::to_string(arrived.size()) + " frames");
}

bool IsModbusSegment(const BusFrame& frame, ForwardMode mode) {
    return mode == ForwardMode::kModbus && frame.len > 0 && (frame.data[0] & kSegmented) != 0;
}

}  // namespace

std::vector<std::string> FrameLosses(const BusFrame& frame, const ConverterConfig& config) {
    const auto mode = static_cast<ForwardMode>(config.forward.mode);
    if (mode != ForwardMode::kTransparent && mode != ForwardMode::kTransparentWithId &&
        mode != ForwardMode::kFormatConversion && mode != ForwardMode::kModbus) {
        return {"not sent: FORWARD/mode " + std::to_string(config.forward.mode) + " converts nothing"};
    }
    if (mode == ForwardMode::kModbus && frame.len > 0 && frame.data[0] >= kRejectedSegment) {
        return {"not sent: Modbus segment header " + Hex(frame.data[0]) + " is not a segment type"};
    }
    std::vector<std::string> losses;
    CheckBusKind(frame, config, losses);
    std::vector<uint8_t> bytes;
    if (!Encode(IsModbusSegment(frame, mode) ? ModbusProbe(frame) : frame, config, bytes)) {
        losses.push_back("not sent: the Modbus encoder refuses it (a whole message needs at least 3 bytes)");
        return losses;
    }
    CompareArrived(frame, sim::FromLine(bytes.data(), bytes.size(), config), config,
                   "nothing reaches the bus: the mode writes no bytes for it", losses);
    return losses;
}

std::vector<std::string> HostLosses(const BusFrame& frame, const ConverterConfig& config) {
    const auto mode = static_cast<ForwardMode>(config.forward.mode);
    std::vector<std::string> losses;
    CheckBusKind(frame, config, losses);
    sim::ModbusAssembly assembly;
    const std::vector<uint8_t> bytes =
        sim::ToLine(IsModbusSegment(frame, mode) ? ModbusProbe(frame) : frame, config, assembly);
    CompareArrived(frame, bytes.empty() ? std::vector<BusFrame>() : Received(bytes, config), config,
                   "nothing reaches the program: the library makes no frame of the converter's bytes", losses);
    return losses;
}

uint64_t FrameLineNs(const BusFrame& frame, const ConverterConfig& config) {
    std::vector<uint8_t> bytes;
    const auto mode = static_cast<ForwardMode>(config.forward.mode);
    if (!Encode(IsModbusSegment(frame, mode) ? ModbusProbe(frame) : frame, config, bytes) || bytes.empty()) return 0;
    const uint64_t characters_ns =
        config.uart.baud == 0 ? 0 : CharactersNs(bytes.size(), config.uart.baud, LineCharacterBits(config.uart));
    const uint64_t pause_ms = uint64_t{config.forward.uart_frame_timeout} + WritePacer::kMarginMs;
    return characters_ns + pause_ms * 1000000;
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
