// Records through EncodeFrame or EncodeFdFrame, one segment list shared by
// the records of one input.
//
// Input: four settings bytes, then records back to back (20 bytes each, as
// TransmitRecord, or 76 as FdTransmitRecord; a short last one is padded with
// zeros).
//   byte 0: FORWARD/mode (value % 6, so 0 to 5)
//   byte 1: FORWARD/can_id_len (0 to 255)
//   byte 2: FORWARD/can_id_offset (0 to 255)
//   byte 3: bit 0 set: CAN FD records
//
// Properties: FormatConversion gives exactly 13 / 69 bytes, with the data
// bytes behind the identifier and zeros past the data count; Transparent
// gives exactly the data bytes (at most 8, or the effective CAN FD length);
// TransparentWithId gives the data bytes with the identifier fitted to
// min(can_id_len, 4) bytes at min(can_id_offset, data count); every Modbus
// frame ends with a valid CRC of what precedes it and starts with the
// address; other modes fail and give nothing.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "bitwise_crc.h"
#include "check.h"
#include "frame_lengths.h"
#include "fuzz_targets.h"
#include "transmit/frame_encoder.h"

namespace taverlin::fuzz {

namespace {

constexpr size_t kSettingsBytes = 4;

size_t DataCount(const CanFrame& frame) { return ClassicDataCount(frame.dlc); }
size_t DataCount(const CanFdFrame& frame) { return FdDataCount(frame.len); }

// The identifier as the UART carries it: 4 bytes of the 29-bit identifier
// for an extended frame, else 2 bytes of the 11-bit one, most significant
// first, then fitted to `length` bytes on the most significant side.
std::vector<uint8_t> FittedIdentifier(uint32_t id, size_t length) {
    const bool extended = (id & 0x80000000u) != 0;
    const uint32_t value = id & (extended ? 0x1FFFFFFFu : 0x7FFu);
    std::vector<uint8_t> bytes;
    for (size_t i = length; i > 0; --i) {
        const size_t shift = 8 * (i - 1);
        bytes.push_back(shift < 32 ? static_cast<uint8_t>(value >> shift) : 0);
    }
    return bytes;
}

// Bits 0-4 of the information byte: the DLC code (CAN FD: and the bit-rate
// switch in bit 4).
uint8_t InfoLowBits(const CanFrame& frame) { return frame.dlc & 0x0F; }
uint8_t InfoLowBits(const CanFdFrame& frame) {
    const size_t count = FdDataCount(frame.len);
    uint8_t code = static_cast<uint8_t>(count);
    if (count > 8) {
        const size_t longer[] = {12, 16, 20, 24, 32, 48, 64};
        code = static_cast<uint8_t>(9 + (std::find(std::begin(longer), std::end(longer), count) - longer));
    }
    return static_cast<uint8_t>(((frame.flags & 1) << 4) | code);
}

template <typename Frame>
void CheckFormatConversion(const Frame& frame, const std::vector<uint8_t>& out) {
    const size_t data_size = sizeof frame.data;
    Require(out.size() == 5 + data_size, "FormatConversion gives 13 / 69 bytes");
    const bool fd = data_size == 64;
    Require(((out[0] & 0x20) != 0) == fd, "the information byte marks CAN FD frames only");
    Require((out[0] & 0xC0) == ((frame.id >> 24) & 0xC0), "the information byte carries id bits 31 and 30");
    Require((out[0] & 0x1F) == InfoLowBits(frame), "the information byte carries the DLC code");
    const std::vector<uint8_t> id = FittedIdentifier(frame.id, 4);
    Require(std::equal(id.begin(), id.end(), out.begin() + 1), "FormatConversion carries the 4 identifier bytes");
    const size_t count = DataCount(frame);
    for (size_t i = 0; i < data_size; ++i) {
        Require(out[5 + i] == (i < count ? frame.data[i] : 0), "FormatConversion data, zeros past the data count");
    }
}

template <typename Frame>
void CheckTransparentWithId(const Frame& frame, const ConverterConfig& config, const std::vector<uint8_t>& out) {
    const size_t count = DataCount(frame);
    const size_t id_length = std::min<size_t>(config.forward.can_id_len, 4);
    Require(out.size() == count + id_length, "TransparentWithId gives data count + fitted id length bytes");
    const size_t at = std::min<size_t>(config.forward.can_id_offset, count);
    const std::vector<uint8_t> id = FittedIdentifier(frame.id, id_length);
    Require(std::equal(id.begin(), id.end(), out.begin() + static_cast<std::ptrdiff_t>(at)),
            "TransparentWithId puts the identifier at the offset");
    std::vector<uint8_t> data(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(at));
    data.insert(data.end(), out.begin() + static_cast<std::ptrdiff_t>(at + id_length), out.end());
    Require(std::equal(data.begin(), data.end(), frame.data), "TransparentWithId keeps the data bytes in order");
}

template <typename Frame>
void CheckModbusOutput(const Frame& frame, const std::vector<uint8_t>& out) {
    if (out.empty()) return;  // kept as a segment
    Require(out.size() >= 3 && EndsWithValidCrc(out.data(), out.size()), "a Modbus frame ends with its CRC");
    Require(out[0] == (frame.id & 0xFF), "a Modbus frame starts with the address");
}

template <typename Record, typename Encode>
void CheckRecords(const uint8_t* data, size_t size, const ConverterConfig& config, Encode encode) {
    SegmentList<Record> segments;
    std::vector<uint8_t> out;
    for (size_t at = 0; at < size; at += sizeof(Record)) {
        Record record;
        std::memset(&record, 0, sizeof record);
        std::memcpy(&record, data + at, std::min(sizeof record, size - at));
        out.assign(3, 0xEE);  // stale bytes the encoder must discard
        const bool sent = encode(record, config, segments, out);
        const auto& frame = record.frame;
        switch (config.forward.mode) {
            case 1:
                Require(sent, "Transparent always encodes");
                Require(out.size() == DataCount(frame) && std::equal(out.begin(), out.end(), frame.data),
                        "Transparent gives exactly the data bytes");
                break;
            case 2:
                Require(sent, "TransparentWithId always encodes");
                CheckTransparentWithId(frame, config, out);
                break;
            case 3:
                Require(sent, "FormatConversion always encodes");
                CheckFormatConversion(frame, out);
                break;
            case 4:
                Require(sent || out.empty(), "a rejected Modbus frame writes nothing");
                CheckModbusOutput(frame, out);
                break;
            default:
                Require(!sent && out.empty(), "no mode, nothing encoded");
                break;
        }
    }
}

}  // namespace

int FuzzEncoders(const uint8_t* data, size_t size) {
    if (size <= kSettingsBytes) return 0;
    ConverterConfig config;
    config.forward.mode = static_cast<uint16_t>(data[0] % 6);
    config.forward.can_id_len = data[1];
    config.forward.can_id_offset = data[2];
    if ((data[3] & 1) != 0) {
        CheckRecords<FdTransmitRecord>(data + kSettingsBytes, size - kSettingsBytes, config, EncodeFdFrame);
    } else {
        CheckRecords<TransmitRecord>(data + kSettingsBytes, size - kSettingsBytes, config, EncodeFrame);
    }
    return 0;
}

}  // namespace taverlin::fuzz
