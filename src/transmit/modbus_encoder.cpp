/*
 * Builds Modbus RTU messages from CAN frames, either from one frame or from a run of segments
 * gathered over several calls. The first data byte decides the path: a whole message is written at
 * once, while first and middle segments wait in the caller's list until a last one joins them.
 * That list is the only state between calls, and it changes only after a segment has passed its
 * checks.
 */
#include "transmit/modbus_encoder.h"

#include <cstddef>

#include "transmit/data_count.h"
#include "frame/modbus_crc.h"

namespace taverlin {
namespace {

// The longest Modbus RTU message: address, at most 253 bytes, CRC.
constexpr size_t kMaxMessage = 256;
constexpr size_t kMaxPayload = kMaxMessage - 3;

enum class SegmentType { kFirst = 0, kMiddle = 1, kLast = 2, kInvalid = 3 };

template <typename Record>
size_t PayloadOf(const Record& record) {
    // dlc 6 gives 5 payload bytes; the test keeps a count of 0 from wrapping.
    const size_t count = DataCount(record.frame);
    return count > 1 ? count - 1 : 0;
}

template <typename Record>
void AppendPayload(const Record& record, std::vector<uint8_t>& out) {
    out.insert(out.end(), record.frame.data + 1, record.frame.data + 1 + PayloadOf(record));
}

// True when `record` still fits the message that `segments` begin.
template <typename Record>
bool FitsMessage(const Record& record, const SegmentList<Record>& segments) {
    // The sum includes the new record: 36 classic segments of 7 bytes make 252, so one more may
    // add a single byte.
    size_t payload = PayloadOf(record);
    for (const Record& segment : segments) payload += PayloadOf(segment);
    return payload <= kMaxPayload;
}

// The CRC covers everything in the buffer, which is why it must start empty and hold the address
// and all payloads by now.
void FinishMessage(std::vector<uint8_t>& out) {
    AppendCrc(out, ModbusCrc16(out.data(), static_cast<uint16_t>(out.size())));
}

template <typename Record>
bool ContinuesList(const Record& record, const SegmentList<Record>& segments) {
    // Must come first, because back() needs a non-empty list. The counter wraps: after header 0x9F
    // (counter 31) the next must carry 0, as 0xA0 does.
    if (segments.empty()) return false;
    const auto& previous = segments.back().frame;
    const uint8_t expected_counter = static_cast<uint8_t>((previous.data[0] + 1) & 0x1F);
    return (record.frame.data[0] & 0x1F) == expected_counter && record.frame.id == previous.id;
}

template <typename Record>
bool EncodeAny(const Record& record, SegmentList<Record>& segments, std::vector<uint8_t>& out) {
    const uint8_t header = record.frame.data[0];
    // This path never touches the list, so a whole message sent between two segments does not
    // disturb the pending ones.
    if ((header & 0x80) == 0) {
        if (DataCount(record.frame) < 3) return false;
        out.push_back(static_cast<uint8_t>(record.frame.id));
        AppendPayload(record, out);
        FinishMessage(out);
        return true;
    }
    // Header 0xC1 shifted right by 5 is 6, and masked with 3 gives 2, a last segment with counter
    // 1.
    switch (static_cast<SegmentType>((header >> 5) & 0x03)) {
        case SegmentType::kFirst:
            segments.Clear();
            segments.Append(record);
            return true;
        case SegmentType::kMiddle:
            if (!ContinuesList(record, segments) || !FitsMessage(record, segments)) return false;
            segments.Append(record);
            return true;
        case SegmentType::kLast:
            // Both checks run before the first push_back, so a rejected segment leaves the output
            // empty and the list intact.
            if (!ContinuesList(record, segments) || !FitsMessage(record, segments)) return false;
            out.push_back(static_cast<uint8_t>(record.frame.id));
            for (const Record& segment : segments) AppendPayload(segment, out);
            AppendPayload(record, out);
            FinishMessage(out);
            // The message is sent: a segment after it begins nothing.
            segments.Clear();
            return true;
        case SegmentType::kInvalid:
            break;
    }
    return false;
}

}  // namespace

bool EncodeModbus(const TransmitRecord& record, SegmentList<TransmitRecord>& segments,
                  std::vector<uint8_t>& out) {
    return EncodeAny(record, segments, out);
}

bool EncodeModbusFd(const FdTransmitRecord& record, SegmentList<FdTransmitRecord>& segments,
                    std::vector<uint8_t>& out) {
    return EncodeAny(record, segments, out);
}

}  // namespace taverlin
