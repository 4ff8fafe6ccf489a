#include "transmit/modbus_encoder.h"

#include <cstddef>

#include "transmit/data_count.h"
#include "frame/modbus_crc.h"

namespace taverlin {
namespace {

// The CRC takes a 16-bit length, so longer messages cannot be checksummed.
constexpr size_t kMaxCrcCovered = 0xFFFF;

enum class SegmentType { kFirst = 0, kMiddle = 1, kLast = 2, kInvalid = 3 };

template <typename Record>
void AppendPayload(const Record& record, std::vector<uint8_t>& out) {
    const size_t count = DataCount(record.frame);
    if (count > 1) out.insert(out.end(), record.frame.data + 1, record.frame.data + count);
}

// Checksums what `out` holds; false (and `out` emptied) when it is too long.
bool FinishMessage(std::vector<uint8_t>& out) {
    if (out.size() > kMaxCrcCovered) {
        out.clear();
        return false;
    }
    AppendCrc(out, ModbusCrc16(out.data(), static_cast<uint16_t>(out.size())));
    return true;
}

template <typename Record>
bool ContinuesList(const Record& record, const SegmentList<Record>& segments) {
    if (segments.empty()) return false;
    const auto& previous = segments.back().frame;
    const uint8_t expected_counter = static_cast<uint8_t>((previous.data[0] + 1) & 0x1F);
    return (record.frame.data[0] & 0x1F) == expected_counter && record.frame.id == previous.id;
}

template <typename Record>
bool EncodeAny(const Record& record, SegmentList<Record>& segments, std::vector<uint8_t>& out) {
    const uint8_t header = record.frame.data[0];
    if ((header & 0x80) == 0) {
        if (DataCount(record.frame) < 3) return false;
        out.push_back(static_cast<uint8_t>(record.frame.id));
        AppendPayload(record, out);
        return FinishMessage(out);
    }
    switch (static_cast<SegmentType>((header >> 5) & 0x03)) {
        case SegmentType::kFirst:
            segments.Clear();
            segments.Append(record);
            return true;
        case SegmentType::kMiddle:
            if (!ContinuesList(record, segments)) return false;
            segments.Append(record);
            return true;
        case SegmentType::kLast:
            if (!ContinuesList(record, segments)) return false;
            // Build the message before taking the segment, so a message too
            // long for the CRC leaves the list as it was.
            out.push_back(static_cast<uint8_t>(record.frame.id));
            for (const Record& segment : segments) AppendPayload(segment, out);
            AppendPayload(record, out);
            if (!FinishMessage(out)) return false;
            segments.Append(record);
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
