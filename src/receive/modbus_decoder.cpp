#include "receive/modbus_decoder.h"

#include <cstring>

#include "receive/record_builder.h"
#include "frame/modbus_crc.h"

namespace taverlin {

namespace {

constexpr size_t kMinimumMessage = 4;  // address, one payload byte, CRC

bool HasValidCrc(const uint8_t* bytes, size_t count) {
    // The checksum takes a 16-bit length; longer messages cannot be checked.
    if (count - 2 > 0xFFFF) return false;
    const uint16_t crc = ModbusCrc16(bytes, static_cast<uint16_t>(count - 2));
    return bytes[count - 2] == (crc & 0xFF) && bytes[count - 1] == (crc >> 8);
}

// A single segment keeps header 0; a chain gets type and counter, the
// counter starting at 1 so that it continues the way the transmit side
// expects.
template <typename Record>
void SetSegmentHeaders(Record* segments, size_t count) {
    if (count < 2) return;
    for (size_t i = 0; i < count; ++i) {
        const unsigned type = i == 0 ? 0u : (i + 1 == count ? 2u : 1u);
        segments[i].frame.data[0] = static_cast<uint8_t>(0x80u | (type << 5) | ((i + 1) & 0x1Fu));
    }
}

template <typename Record>
bool DecodeModbus(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                  std::vector<Record>& out) {
    using Kind = RecordKind<Record>;
    if (count < kMinimumMessage || !HasValidCrc(bytes, count)) return false;

    const uint8_t info = ConfiguredInfoByte(config);
    const uint64_t timestamp = clock.Now();
    const size_t first = out.size();
    size_t position = 1;
    size_t left = count - 3;
    while (left > 0) {
        // One header byte and the payload that fits behind it; a CAN FD
        // length rounded up past the payload is filled with zeros.
        const uint8_t length = Kind::StreamLength(info, left + 1);
        const size_t carried = length - 1u < left ? length - 1u : left;
        Record& segment = out.emplace_back();  // value-initialised, so all zero
        Kind::FromInfo(info, bytes[0], segment);
        segment.timestamp = timestamp;
        std::memcpy(segment.frame.data + 1, bytes + position, carried);
        Kind::Length(segment) = length;
        position += carried;
        left -= carried;
    }
    SetSegmentHeaders(out.data() + first, out.size() - first);
    return true;
}

}  // namespace

bool DecodeModbusMessage(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                         const ReceiveClock& clock, std::vector<ReceiveRecord>& out) {
    return DecodeModbus(bytes, count, config, clock, out);
}

bool DecodeModbusFdMessage(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                           const ReceiveClock& clock, std::vector<FdReceiveRecord>& out) {
    return DecodeModbus(bytes, count, config, clock, out);
}

}  // namespace taverlin
