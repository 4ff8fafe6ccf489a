#include "transmit/frame_encoder.h"

#include <algorithm>
#include <cstddef>

#include "transmit/data_count.h"
#include "frame/info_byte.h"
#include "transmit/identifier_bytes.h"
#include "transmit/modbus_encoder.h"

namespace taverlin {
namespace {

template <typename Frame>
void AppendTransparent(const Frame& frame, std::vector<uint8_t>& out) {
    out.insert(out.end(), frame.data, frame.data + DataCount(frame));
}

// The identifier bytes go in front of data byte can_id_offset, or behind the
// data when the offset reaches past it. A can_id_len of 4 or more gives 4
// bytes, as FitToLength caps it.
template <typename Frame>
void AppendTransparentWithId(const Frame& frame, const ForwardSettings& forward, std::vector<uint8_t>& out) {
    const size_t count = DataCount(frame);
    const IdBytes id = FitToLength(IdentifierBytes(frame.id), forward.can_id_len);
    const size_t split = std::min<size_t>(forward.can_id_offset, count);
    out.insert(out.end(), frame.data, frame.data + split);
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), frame.data + split, frame.data + count);
}

// Information byte, identifier in 4 bytes, then every data byte slot of the
// record: those beyond the data count are sent as zeros.
template <typename Frame>
void AppendFormatConversion(const Frame& frame, uint8_t info, std::vector<uint8_t>& out) {
    constexpr size_t kSlots = sizeof(Frame::data);
    const IdBytes id = FitToLength(IdentifierBytes(frame.id), 4);
    const size_t used = DataCount(frame);
    out.push_back(info);
    out.insert(out.end(), id.begin(), id.end());
    out.insert(out.end(), frame.data, frame.data + used);
    out.insert(out.end(), kSlots - used, 0);
}

bool EncodeModbusRecord(const TransmitRecord& record, SegmentList<TransmitRecord>& segments,
                        std::vector<uint8_t>& out) {
    return EncodeModbus(record, segments, out);
}

bool EncodeModbusRecord(const FdTransmitRecord& record, SegmentList<FdTransmitRecord>& segments,
                        std::vector<uint8_t>& out) {
    return EncodeModbusFd(record, segments, out);
}

// Both frame kinds share the layouts; only the information byte and the
// Modbus encoder differ.
template <typename Record>
bool EncodeRecord(const Record& record, const ConverterConfig& config, SegmentList<Record>& segments,
                  std::vector<uint8_t>& out) {
    out.clear();
    const auto& frame = record.frame;
    switch (static_cast<ForwardMode>(config.forward.mode)) {
        case ForwardMode::kTransparent:
            AppendTransparent(frame, out);
            return true;
        case ForwardMode::kTransparentWithId:
            AppendTransparentWithId(frame, config.forward, out);
            return true;
        case ForwardMode::kFormatConversion:
            AppendFormatConversion(frame, InfoByte(frame), out);
            return true;
        case ForwardMode::kModbus:
            return EncodeModbusRecord(record, segments, out);
    }
    return false;
}

}  // namespace

bool EncodeFrame(const TransmitRecord& record, const ConverterConfig& config,
                 SegmentList<TransmitRecord>& segments, std::vector<uint8_t>& out) {
    return EncodeRecord(record, config, segments, out);
}

bool EncodeFdFrame(const FdTransmitRecord& record, const ConverterConfig& config,
                   SegmentList<FdTransmitRecord>& segments, std::vector<uint8_t>& out) {
    return EncodeRecord(record, config, segments, out);
}

}  // namespace taverlin
