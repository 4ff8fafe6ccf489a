// Read chunks through DecodeChunk (CAN/type 0) or DecodeFdChunk (otherwise).
//
// Input: three settings bytes, then the chunk (1 to 5120 bytes).
//   byte 0: bits 0-6 FORWARD/mode (value % 6, so 0 to 5); bit 7 overwrites
//           the chunk's last two bytes with the CRC of the rest, so that the
//           Modbus decoder sees valid messages
//   byte 1: bits 0-1 CAN/type, bits 2-3 CAN/format, bits 4-5 CAN/brs_flag,
//           bit 6 FORWARD/can_info_enable
//   byte 2: bits 0-2 FORWARD/can_id_len (0 to 7), bits 3-7
//           FORWARD/can_id_offset (value % 21)
//
// Properties: no record is longer than its path allows (dlc <= 8; len <= 64
// and a valid CAN FD length); reserved bytes, undefined flag bits and data
// past the length are 0; the records account for no more bytes than the
// chunk holds, and only a tail too short for a frame is dropped; timestamps
// never decrease; FormatConversion gives record-sized windows of the chunk
// in order; Transparent on the classic path drops CAN FD frames; Modbus
// gives frames only for a chunk with a valid CRC, and their payload pieces
// reassemble it exactly under correct segment headers; other modes give
// nothing.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitwise_crc.h"
#include "check.h"
#include "fuzz_targets.h"
#include "receive/chunk_decoder.h"
#include "frame/fd_length.h"

namespace taverlin::fuzz {

namespace {

constexpr size_t kSettingsBytes = 3;
constexpr size_t kMaxChunk = 5120;

ConverterConfig ConfigFromSettings(const uint8_t* settings) {
    ConverterConfig config;
    config.forward.mode = static_cast<uint16_t>((settings[0] & 0x7F) % 6);
    config.can.type = static_cast<uint16_t>(settings[1] & 3);
    config.can.format = static_cast<uint16_t>((settings[1] >> 2) & 3);
    config.can.brs_flag = static_cast<uint16_t>((settings[1] >> 4) & 3);
    config.forward.can_info_enable = static_cast<uint16_t>((settings[1] >> 6) & 1);
    config.forward.can_id_len = static_cast<uint16_t>(settings[2] & 7);
    config.forward.can_id_offset = static_cast<uint16_t>((settings[2] >> 3) % 21);
    return config;
}

bool AllZero(const uint8_t* bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

size_t Length(const ReceiveRecord& record) { return record.frame.dlc; }
size_t Length(const FdReceiveRecord& record) { return record.frame.len; }
const uint8_t* Data(const ReceiveRecord& record) { return record.frame.data; }
const uint8_t* Data(const FdReceiveRecord& record) { return record.frame.data; }

void CheckRecord(const ReceiveRecord& record) {
    const CanFrame& frame = record.frame;
    Require(frame.dlc <= 8, "a classic record holds at most 8 data bytes");
    Require(AllZero(frame.reserved, 0, sizeof frame.reserved), "classic reserved bytes are 0");
    Require(AllZero(frame.data, frame.dlc, sizeof frame.data), "classic data past dlc is 0");
}

void CheckRecord(const FdReceiveRecord& record) {
    const CanFdFrame& frame = record.frame;
    Require(frame.len <= 64 && FdEffectiveLength(frame.len) == frame.len, "a CAN FD record has a valid length");
    Require((frame.flags & ~1) == 0, "CAN FD flags carry bit 0 only");
    Require(AllZero(frame.reserved, 0, sizeof frame.reserved), "CAN FD reserved bytes are 0");
    Require(AllZero(frame.data, frame.len, sizeof frame.data), "CAN FD data past len is 0");
}

template <typename Record>
void CheckRecords(const std::vector<Record>& out) {
    for (size_t i = 0; i < out.size(); ++i) {
        CheckRecord(out[i]);
        Require(i == 0 || out[i - 1].timestamp <= out[i].timestamp, "timestamps never decrease");
    }
}

size_t IdLength(const ConverterConfig& config) { return std::min<size_t>(config.forward.can_id_len, 4); }

// The header of the frame that starts with `first`: Transparent carries an
// optional information byte and 2 or 4 identifier bytes, TransparentWithId
// its identifier bytes.
size_t HeaderLength(const ConverterConfig& config, uint8_t first) {
    if (config.forward.mode == 2) return IdLength(config);
    const bool extended = config.forward.can_info_enable != 0 ? (first & 0x80) != 0 : (config.can.format & 1) != 0;
    return (config.forward.can_info_enable != 0 ? 1 : 0) + (extended ? 4 : 2);
}

// Fewer bytes than this cannot start a frame.
size_t ShortestFrame(const ConverterConfig& config, uint8_t first) {
    if (config.forward.mode == 2) return config.forward.can_id_offset + IdLength(config);
    return HeaderLength(config, first);
}

// Transparent on the classic path passes over the CAN FD frames that its
// information bytes announce, up to 8 data bytes each.
template <typename Record>
size_t SkipNotCarried(const uint8_t* chunk, size_t count, const ConverterConfig& config, size_t position) {
    if (sizeof(Record) != sizeof(ReceiveRecord) || config.forward.mode != 1 || config.forward.can_info_enable == 0) {
        return position;
    }
    while (position < count && (chunk[position] & 0x20) != 0) {
        const size_t header = HeaderLength(config, chunk[position]);
        if (count - position < header) break;
        position += header + std::min<size_t>(count - position - header, 8);
    }
    return position;
}

// Transparent and TransparentWithId: walk the chunk frame by frame.
template <typename Record>
void CheckStreamCoverage(const uint8_t* chunk, size_t count, const ConverterConfig& config,
                         const std::vector<Record>& out) {
    size_t position = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        position = SkipNotCarried<Record>(chunk, count, config, position);
        Require(position < count, "every record starts inside the chunk");
        const size_t header = HeaderLength(config, chunk[position]);
        const size_t length = Length(out[i]);
        size_t end = position + header + length;
        if (end > count) {
            // 9 to 11 bytes round up to a 12-byte frame, the last of the chunk.
            const size_t missing = end - count;
            Require(i + 1 == out.size() && length == 12 && missing <= 3, "records account for no bytes past the chunk");
            Require(AllZero(Data(out[i]), length - missing, length), "data past the chunk's end is 0");
            end = count;
        }
        if (config.forward.mode == 1) {
            const size_t taken = end - position - header;
            Require(std::memcmp(Data(out[i]), chunk + position + header, taken) == 0,
                    "Transparent data are the bytes after the header");
        }
        position = end;
    }
    position = SkipNotCarried<Record>(chunk, count, config, position);
    if (position < count) {
        Require(count - position < ShortestFrame(config, chunk[position]),
                "only a tail too short for a frame is dropped");
    }
}

// FormatConversion: each record is a record-sized window of the chunk, in
// order and apart, with the data bytes of that window up to its length.
template <typename Record>
void CheckFixedRecords(const uint8_t* chunk, size_t count, size_t record_size, const std::vector<Record>& out) {
    Require(out.size() <= count / record_size, "FormatConversion gives at most one record per record size");
    const size_t data_size = record_size - 5;
    size_t from = 0;
    for (const Record& record : out) {
        Require(Length(record) <= data_size, "a record's length fits its data bytes");
        while (from + record_size <= count &&
               std::memcmp(Data(record), chunk + from + 5, Length(record)) != 0) {
            ++from;
        }
        Require(from + record_size <= count, "every record is a window of the chunk, in order");
        from += record_size;
    }
}

uint8_t SegmentHeader(size_t index, size_t segments) {
    if (segments == 1) return 0;
    const unsigned type = index == 0 ? 0 : (index + 1 == segments ? 2 : 1);
    return static_cast<uint8_t>(0x80 | (type << 5) | ((index + 1) & 0x1F));
}

uint32_t ExtendedBit(const ConverterConfig& config) { return (config.can.format & 1) != 0 ? 0x80000000u : 0; }

void CheckSegmentFrame(const ReceiveRecord& record, uint8_t address, const ConverterConfig& config) {
    Require(record.frame.id == (address | ExtendedBit(config)), "a classic segment's id is the address");
    Require(record.frame.dlc >= 2, "a classic segment carries payload");
}

void CheckSegmentFrame(const FdReceiveRecord& record, uint8_t address, const ConverterConfig& config) {
    const bool fd = (config.can.type & 1) != 0;
    Require(record.frame.id == (address | ExtendedBit(config)), "a CAN FD segment's id is the address");
    Require(record.frame.flags == (fd ? (config.can.brs_flag & 1) : 0), "a CAN FD segment's flags are CAN/brs_flag");
    Require(record.frame.len >= 2, "a CAN FD segment carries payload");
}

// Modbus: the chunk is one RTU message or nothing.
template <typename Record>
void CheckModbus(const uint8_t* chunk, size_t count, bool accepted, const ConverterConfig& config,
                 const std::vector<Record>& out) {
    const bool valid = count >= 4 && EndsWithValidCrc(chunk, count);
    Require(accepted == valid, "Modbus accepts exactly the chunks with a valid CRC");
    if (!valid) {
        Require(out.empty(), "a rejected Modbus chunk gives no frames");
        return;
    }
    Require(!out.empty(), "a valid Modbus message gives frames");
    std::vector<uint8_t> payload;
    for (size_t i = 0; i < out.size(); ++i) {
        CheckSegmentFrame(out[i], chunk[0], config);
        Require(Data(out[i])[0] == SegmentHeader(i, out.size()), "segment headers count and type the segments");
        Require(out[i].timestamp == out[0].timestamp, "all segments share one timestamp");
        const size_t room = Length(out[i]) - 1;
        const size_t carried = std::min(room, count - 3 - payload.size());
        Require(carried > 0, "every segment carries payload");
        // Only the last CAN FD segment may be padded up to its valid length.
        Require(carried == room || (i + 1 == out.size() && AllZero(Data(out[i]), 1 + carried, 1 + room)),
                "segments are full up to the last one, whose padding is 0");
        payload.insert(payload.end(), Data(out[i]) + 1, Data(out[i]) + 1 + carried);
    }
    Require(payload.size() == count - 3 && std::equal(payload.begin(), payload.end(), chunk + 1),
            "the segments reassemble the payload exactly");
}

template <typename Record, typename Decode>
void CheckDecoder(const uint8_t* chunk, size_t count, const ConverterConfig& config, Decode decode) {
    std::vector<Record> out(1);  // a stale record the decoder must discard
    out[0].frame.id = 0xDEADBEEF;
    const bool accepted = decode(chunk, count, config, ReceiveClock(), out);
    CheckRecords(out);
    switch (config.forward.mode) {
        case 1:
        case 2:
            Require(accepted, "transparent decoders always succeed");
            CheckStreamCoverage(chunk, count, config, out);
            break;
        case 3:
            Require(accepted, "FormatConversion always succeeds");
            CheckFixedRecords(chunk, count, sizeof(Record) == sizeof(ReceiveRecord) ? 13 : 69, out);
            break;
        case 4:
            CheckModbus(chunk, count, accepted, config, out);
            break;
        default:
            Require(!accepted && out.empty(), "no mode, no frames");
            break;
    }
}

}  // namespace

int FuzzDecoders(const uint8_t* data, size_t size) {
    if (size <= kSettingsBytes || size - kSettingsBytes > kMaxChunk) return 0;
    const ConverterConfig config = ConfigFromSettings(data);
    std::vector<uint8_t> chunk(data + kSettingsBytes, data + size);
    if ((data[0] & 0x80) != 0 && chunk.size() >= 3) {
        const uint16_t crc = BitwiseModbusCrc(chunk.data(), chunk.size() - 2);
        chunk[chunk.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
        chunk[chunk.size() - 1] = static_cast<uint8_t>(crc >> 8);
    }
    if (config.can.type == 0) {
        CheckDecoder<ReceiveRecord>(chunk.data(), chunk.size(), config,
                                    [](const uint8_t* bytes, size_t count, const ConverterConfig& settings,
                                       const ReceiveClock& clock, std::vector<ReceiveRecord>& out) {
                                        return DecodeChunk(bytes, count, settings, clock, out);
                                    });
    } else {
        CheckDecoder<FdReceiveRecord>(chunk.data(), chunk.size(), config, DecodeFdChunk);
    }
    return 0;
}

}  // namespace taverlin::fuzz
