/*
 * Translates between the bytes on a converter's serial line and the frames on its CAN bus, in both
 * directions and in four forwarding modes. FromLine and ToLine pick the mode from the
 * configuration and pass the work to one function per mode. In format conversion the line's
 * records describe their frames themselves; in the other modes the settings supply the kind,
 * format and bit-rate switch of frames built from the line. The one state kept between calls is
 * the ModbusAssembly that the caller passes in, which collects a segmented message until its last
 * frame.
 */
#include "sim/converter_codec.h"

#include <algorithm>
#include <cstring>

#include "common/fd_dlc.h"
#include "sim/rtu_crc.h"

namespace taverlin::sim {
namespace {

using tools::FdCodeOfLength;
using tools::FdLengthOfCode;
using tools::FdPaddedLength;
using tools::IsFdLength;

// The information byte that opens a record: flags in the high four bits, the length code in the
// low four.
constexpr uint8_t kInfoExtended = 0x80;
constexpr uint8_t kInfoRemote = 0x40;
constexpr uint8_t kInfoFd = 0x20;
constexpr uint8_t kInfoBitRateSwitch = 0x10;
constexpr uint8_t kInfoCode = 0x0F;

constexpr size_t kClassicData = 8;
constexpr size_t kFdData = 64;
constexpr size_t kRecordHeader = 5;  // information byte and 4 id bytes
constexpr size_t kMaxIdBytes = 4;
constexpr size_t kCrcBytes = 2;

// The first data byte of a Modbus frame: the top bit marks a segment, the next two give its type
// and the low five its counter.
constexpr uint8_t kSegmented = 0x80;
constexpr uint8_t kCounterMask = 0x1F;
enum SegmentType : uint8_t { kFirst = 0, kMiddle = 1, kLast = 2, kInvalid = 3 };

uint32_t ReadBigEndian(const uint8_t* bytes, size_t count) {
    uint32_t value = 0;
    // Bytes 01 23 give 0x123. With more than four bytes the first ones would be shifted out.
    for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, size_t count) {
    // Writes the low count bytes, highest first: 0x123 in two bytes is 01 23, in one byte just 23.
    // count must not exceed 4, the width of value.
    for (size_t i = count; i > 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * (i - 1))));
}

size_t IdByteCount(const ConverterConfig& config) {
    // Capped at four bytes, the most a 32-bit identifier can hold, whatever the configuration
    // says.
    return std::min<size_t>(config.forward.can_id_len, kMaxIdBytes);
}

uint32_t WithFormat(uint32_t identifier, bool extended) {
    // Identifier bits that do not fit the chosen format are cut off, and so are flag bits that
    // came in with the value.
    return extended ? (identifier & tools::kExtendedIdMask) | tools::kIdExtended : identifier & tools::kStandardIdMask;
}

// The frame the converter builds when the stream says nothing but the data:
// its kind, format and bit-rate switch come from its own settings.
BusFrame ConfiguredFrame(const ConverterConfig& config, uint32_t identifier) {
    BusFrame frame;
    frame.fd = config.can.type != 0;
    frame.flags = frame.fd && (config.can.brs_flag & 1) != 0 ? tools::kFlagBitRateSwitch : 0;
    frame.id = WithFormat(identifier, (config.can.format & 1) != 0);
    return frame;
}

// Fills frames of 8 (CAN FD: 64) bytes; a short CAN FD tail is padded with
// zeros up to the next valid length. No data still gives one empty frame.
void SplitData(const BusFrame& model, const uint8_t* data, size_t count, std::vector<BusFrame>& out) {
    const size_t capacity = model.fd ? kFdData : kClassicData;
    size_t at = 0;
    do {
        BusFrame frame = model;
        // 20 bytes on a classic bus become frames of 8, 8 and 4; on CAN FD 9 bytes become one
        // frame of length 12.
        const size_t take = std::min(capacity, count - at);
        std::copy(data + at, data + at + take, frame.data);
        frame.len = static_cast<uint8_t>(model.fd ? FdPaddedLength(take) : take);
        out.push_back(frame);
        at += take;
    } while (at < count);
}

std::vector<BusFrame> TransparentFromLine(const uint8_t* bytes, size_t count, const ConverterConfig& config) {
    std::vector<BusFrame> frames;
    SplitData(ConfiguredFrame(config, config.can.can_id), bytes, count, frames);
    return frames;
}

std::vector<BusFrame> WithIdFromLine(const uint8_t* bytes, size_t count, const ConverterConfig& config) {
    const size_t id_bytes = IdByteCount(config);
    // A burst too short to hold the identifier gives no frame at all.
    if (count < id_bytes) return {};
    const size_t data_count = count - id_bytes;
    // The offset is pulled back so that the whole identifier lies inside the burst: 5 bytes with a
    // 2-byte identifier and offset 6 put it at bytes 3 and 4, and bytes 0 to 2 are the data.
    const size_t at = std::min<size_t>(config.forward.can_id_offset, data_count);
    // With an identifier length of 0 the configured identifier is used and the whole burst is
    // data.
    const uint32_t identifier = id_bytes > 0 ? ReadBigEndian(bytes + at, id_bytes) : config.can.can_id;
    std::vector<uint8_t> data(bytes, bytes + at);
    data.insert(data.end(), bytes + at + id_bytes, bytes + count);
    std::vector<BusFrame> frames;
    SplitData(ConfiguredFrame(config, identifier), data.data(), data.size(), frames);
    return frames;
}

// The caller must have checked that the whole record is there; FormatFromLine does so before it
// calls.
BusFrame FrameFromRecord(const uint8_t* record) {
    const uint8_t info = record[0];
    const uint8_t code = info & kInfoCode;
    BusFrame frame;
    frame.fd = (info & kInfoFd) != 0;
    frame.id = WithFormat(ReadBigEndian(record + 1, kMaxIdBytes), (info & kInfoExtended) != 0);
    if (frame.fd) {
        frame.flags = (info & kInfoBitRateSwitch) != 0 ? tools::kFlagBitRateSwitch : 0;
        frame.len = FdLengthOfCode(code);
    } else {
        // Classic codes 9 to 15 also mean 8 bytes. The code itself is kept beside the length, so
        // 0x0C gives len 8 and len8_dlc 12, and InfoByte can write it back.
        frame.len = static_cast<uint8_t>(std::min<size_t>(code, kClassicData));
        frame.len8_dlc = code > kClassicData ? code : 0;
        if ((info & kInfoRemote) != 0) frame.id |= tools::kIdRemote;
    }
    // A remote frame keeps its length, which is the amount it asks for, but takes no data from the
    // record.
    if (!tools::IsRemote(frame)) std::memcpy(frame.data, record + kRecordHeader, frame.len);
    return frame;
}

std::vector<BusFrame> FormatFromLine(const uint8_t* bytes, size_t count) {
    std::vector<BusFrame> frames;
    size_t at = 0;
    while (at < count) {
        // The CAN FD bit of the record at hand sets its size, 13 or 69 bytes, so both kinds may
        // follow each other in one burst.
        const size_t size = kRecordHeader + ((bytes[at] & kInfoFd) != 0 ? kFdData : kClassicData);
        // An incomplete record at the end is dropped; the frames before it are still returned.
        if (count - at < size) break;
        frames.push_back(FrameFromRecord(bytes + at));
        at += size;
    }
    return frames;
}

// The payload bytes the next segment carries: 7 on a classic bus; on CAN FD
// the most that make a valid length with the header, so no zero bytes ever
// join the payload.
size_t SegmentPiece(bool fd, size_t remaining) {
    if (!fd) return std::min(remaining, kClassicData - 1);
    // One byte of the length is the segment header. With 20 payload bytes left, 21 is no CAN FD
    // length, so the frame is 20 long and carries 19; the last byte follows in a frame of 2.
    size_t length = std::min(remaining + 1, kFdData);
    while (!IsFdLength(length)) --length;
    return length - 1;
}

std::vector<BusFrame> ModbusFromLine(const uint8_t* bytes, size_t count, const ConverterConfig& config) {
    constexpr size_t kShortestMessage = 4;  // address, one payload byte, CRC
    // The length is tested first, so the CRC check sees at least four bytes and the payload below
    // is not empty. A message with a wrong CRC puts nothing on the bus.
    if (count < kShortestMessage || !RtuCrcMatches(bytes, count)) return {};
    // The Modbus address becomes the identifier; the CRC stays off the bus and is made anew by the
    // receiving side.
    const BusFrame model = ConfiguredFrame(config, bytes[0]);
    std::vector<BusFrame> frames;
    const uint8_t* payload = bytes + 1;
    size_t remaining = count - 1 - kCrcBytes;
    while (remaining > 0) {
        const size_t piece = SegmentPiece(model.fd, remaining);
        BusFrame frame = model;
        std::memcpy(frame.data + 1, payload, piece);
        frame.len = static_cast<uint8_t>(piece + 1);
        frames.push_back(frame);
        payload += piece;
        remaining -= piece;
    }
    // Segment headers are written after the split, because the type of a frame depends on whether
    // another follows. A message that fits one frame gets none.
    if (frames.size() > 1) {
        for (size_t i = 0; i < frames.size(); ++i) {
            const uint8_t type = i == 0 ? kFirst : (i + 1 == frames.size() ? kLast : kMiddle);
            // 20 payload bytes on a classic bus go as 7, 7 and 6 under the headers 81, A2 and C3.
            // The counter starts at 1 and wraps from 31 to 0.
            frames[i].data[0] = static_cast<uint8_t>(kSegmented | (type << 5) | ((i + 1) & kCounterMask));
        }
    }
    return frames;
}

uint8_t InfoByte(const BusFrame& frame) {
    uint8_t info = tools::IsExtended(frame) ? kInfoExtended : 0;
    if (frame.fd) {
        info |= kInfoFd | FdCodeOfLength(frame.len);
        if ((frame.flags & tools::kFlagBitRateSwitch) != 0) info |= kInfoBitRateSwitch;
    } else {
        // A code above 8 is written just for a full 8-byte frame; with a shorter one the real
        // length counts.
        info |= frame.len8_dlc > kClassicData && frame.len == kClassicData ? frame.len8_dlc : frame.len;
        if (tools::IsRemote(frame)) info |= kInfoRemote;
    }
    return info;
}

// The data bytes a frame has on the bus: none for a remote frame.
size_t DataCount(const BusFrame& frame) {
    if (tools::IsRemote(frame) && !frame.fd) return 0;
    // Bounded by the frame's kind as well as its len, since callers copy this many bytes out of
    // the data.
    return std::min<size_t>(frame.len, frame.fd ? kFdData : kClassicData);
}

std::vector<uint8_t> TransparentToLine(const BusFrame& frame, const ConverterConfig& config) {
    std::vector<uint8_t> out;
    if (config.forward.can_info_enable != 0) out.push_back(InfoByte(frame));
    // The identifier takes 4 bytes when extended, else 2: without the information byte, frame 123
    // with data 11 22 goes out as 01 23 11 22.
    AppendBigEndian(out, tools::Identifier(frame), tools::IsExtended(frame) ? 4 : 2);
    out.insert(out.end(), frame.data, frame.data + DataCount(frame));
    return out;
}

std::vector<uint8_t> WithIdToLine(const BusFrame& frame, const ConverterConfig& config) {
    const size_t count = DataCount(frame);
    // A frame shorter than the offset gets the identifier after its last data byte. With no data,
    // as in a remote frame, the identifier goes out alone.
    const size_t at = std::min<size_t>(config.forward.can_id_offset, count);
    std::vector<uint8_t> out(frame.data, frame.data + at);
    AppendBigEndian(out, tools::Identifier(frame), IdByteCount(config));
    out.insert(out.end(), frame.data + at, frame.data + count);
    return out;
}

// A converter on a CAN FD bus sends every frame in a 69-byte record,
// classic ones with the CAN FD bit clear: the host, set up for the same bus,
// reads records of that one size.
std::vector<uint8_t> FormatToLine(const BusFrame& frame, const ConverterConfig& config) {
    std::vector<uint8_t> out;
    out.push_back(InfoByte(frame));
    AppendBigEndian(out, tools::Identifier(frame), kMaxIdBytes);
    const size_t count = DataCount(frame);
    out.insert(out.end(), frame.data, frame.data + count);
    // Pads with zeros to the fixed record size, so the length code in the information byte is what
    // tells data from padding.
    out.resize(kRecordHeader + (frame.fd || config.can.type != 0 ? kFdData : kClassicData), 0);
    return out;
}

std::vector<uint8_t> Sealed(std::vector<uint8_t> message) {
    SealRtu(message);
    return message;
}

std::vector<uint8_t> ModbusToLine(const BusFrame& frame, ModbusAssembly& assembly) {
    const size_t count = DataCount(frame);
    if (count == 0) return {};  // no segment header
    const uint8_t header = frame.data[0];
    // The reverse of ModbusFromLine: the low byte of the identifier is the address, and higher
    // bits do not reach the line.
    const uint8_t address = static_cast<uint8_t>(frame.id & 0xFF);
    // A frame without the segment bit is a message by itself and leaves an assembly in progress
    // untouched.
    if ((header & kSegmented) == 0) {
        if (count < 2) return {};  // a Modbus message needs a function code
        std::vector<uint8_t> message{address};
        message.insert(message.end(), frame.data + 1, frame.data + count);
        return Sealed(std::move(message));
    }
    const uint8_t type = (header >> 5) & 0x03;
    const uint8_t counter = header & kCounterMask;
    // A first segment discards whatever was unfinished and may carry any counter; the ones after
    // it count on from there.
    if (type == kFirst) {
        assembly.active = true;
        assembly.id = frame.id;
        // The message starts with the address alone, and each accepted segment adds its data
        // without the header byte.
        assembly.message.assign(1, address);
    } else if (type == kInvalid || !assembly.active || assembly.id != frame.id ||
               counter != ((assembly.counter + 1) & kCounterMask)) {
        // A missed, repeated or foreign segment discards the whole message, since a gap could not
        // be filled. Later segments are then ignored until a new first one arrives.
        assembly = ModbusAssembly{};
        return {};
    }
    assembly.counter = counter;
    assembly.message.insert(assembly.message.end(), frame.data + 1, frame.data + count);
    if (type != kLast) return {};
    // The bytes are moved out before the assembly is reset, which would otherwise clear them.
    std::vector<uint8_t> message = std::move(assembly.message);
    assembly = ModbusAssembly{};
    return Sealed(std::move(message));
}

}  // namespace

std::vector<BusFrame> FromLine(const uint8_t* bytes, size_t count, const ConverterConfig& config) {
    // Without this, an empty read in transparent mode would put an empty frame on the bus.
    if (count == 0) return {};
    switch (static_cast<ForwardMode>(config.forward.mode)) {
        case ForwardMode::kTransparent:
            return TransparentFromLine(bytes, count, config);
        case ForwardMode::kTransparentWithId:
            return WithIdFromLine(bytes, count, config);
        case ForwardMode::kFormatConversion:
            return FormatFromLine(bytes, count);
        case ForwardMode::kModbus:
            return ModbusFromLine(bytes, count, config);
    }
    // A mode number outside the four forwards nothing, here and in ToLine.
    return {};
}

// In Modbus mode the caller must pass the same assembly for successive frames, or segments cannot
// join. An empty result there can mean that the message is still incomplete, not just that the
// frame was dropped.
std::vector<uint8_t> ToLine(const BusFrame& frame, const ConverterConfig& config, ModbusAssembly& assembly) {
    switch (static_cast<ForwardMode>(config.forward.mode)) {
        case ForwardMode::kTransparent:
            return TransparentToLine(frame, config);
        case ForwardMode::kTransparentWithId:
            return WithIdToLine(frame, config);
        case ForwardMode::kFormatConversion:
            return FormatToLine(frame, config);
        case ForwardMode::kModbus:
            return ModbusToLine(frame, assembly);
    }
    return {};
}

}  // namespace taverlin::sim
