/*
 * Cuts one CAN frame off the front of a byte stream, with the identifier either ahead of the data
 * or embedded in it at a configured offset. Each layout is one template over the record type, and
 * the exported functions only select the layout and the record. RecordKind supplies what differs
 * between classic and CAN FD: the length rule, the reading of the information byte and the length
 * field. Nothing is kept between calls, so the returned count alone tells how far the stream has
 * advanced.
 */
#include "receive/transparent_takers.h"

#include <cstring>

#include "receive/record_builder.h"

namespace taverlin {

namespace {

template <typename Record>
size_t TakeTransparent(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                       const ReceiveClock& clock, std::vector<Record>& out) {
    using Kind = RecordKind<Record>;
    size_t header = 0;
    uint8_t info = 0;
    if (config.forward.can_info_enable != 0) {
        if (count < 1) return 0;
        info = bytes[0];
        header = 1;
    } else {
        info = ConfiguredInfoByte(config);
    }
    const size_t id_length = (info & kInfoExtended) ? 4 : 2;
    // Must precede the identifier read, and keeps count - header from wrapping below. With
    // can_info_enable set, an extended frame needs 1 + 4 = 5 bytes.
    if (count < header + id_length) return 0;
    const uint32_t identifier = IdentifierFromBytes(bytes + header, id_length);
    header += id_length;

    const size_t available = count - header;
    const uint8_t length = Kind::StreamLength(info, available);
    // A CAN FD length may exceed the bytes present: 10 data bytes give length 12 but taken 10, and
    // the zeroed record supplies the last two.
    const size_t taken = length < available ? length : available;
    Record& record = out.emplace_back();  // value-initialised, so all zero
    // On failure the result is still non-zero, so a caller must not read a non-zero return as
    // proof that a record was appended.
    if (!Kind::FromInfo(info, identifier, record)) {
        out.pop_back();  // a frame the path cannot carry: its bytes are passed over
        return header + taken;
    }
    record.timestamp = clock.Now();
    std::memcpy(record.frame.data, bytes + header, taken);
    Kind::Length(record) = length;
    return header + taken;
}

template <typename Record>
size_t TakeWithId(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                  std::vector<Record>& out) {
    using Kind = RecordKind<Record>;
    const size_t id_length = config.forward.can_id_len < 4 ? config.forward.can_id_len : 4;
    const size_t offset = config.forward.can_id_offset;
    if (count < offset + id_length) return 0;
    const uint32_t identifier = IdentifierFromBytes(bytes + offset, id_length);

    // The configured information byte always suits the path.
    const uint8_t info = ConfiguredInfoByte(config);
    Record& record = out.emplace_back();  // value-initialised, so all zero
    Kind::FromInfo(info, identifier, record);
    record.timestamp = clock.Now();
    const size_t available = count - id_length;
    const uint8_t length = Kind::StreamLength(info, available);
    const size_t taken = length < available ? length : available;
    // The data runs around the identifier: the bytes in front of it, then
    // those behind it.
    const size_t in_front = taken < offset ? taken : offset;
    // With offset 2, a 2-byte identifier and 6 bytes in all, taken is 4: bytes 0-1 go to data 0-1,
    // bytes 4-5 to data 2-3. Since in_front never exceeds taken, the second size cannot wrap.
    std::memcpy(record.frame.data, bytes, in_front);
    std::memcpy(record.frame.data + in_front, bytes + offset + id_length, taken - in_front);
    Kind::Length(record) = length;
    return id_length + taken;
}

}  // namespace

size_t TakeTransparentFrame(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                            const ReceiveClock& clock, std::vector<ReceiveRecord>& out) {
    return TakeTransparent(bytes, count, config, clock, out);
}

size_t TakeTransparentFdFrame(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                              const ReceiveClock& clock, std::vector<FdReceiveRecord>& out) {
    return TakeTransparent(bytes, count, config, clock, out);
}

size_t TakeIdFrame(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                   std::vector<ReceiveRecord>& out) {
    return TakeWithId(bytes, count, config, clock, out);
}

size_t TakeIdFdFrame(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                     std::vector<FdReceiveRecord>& out) {
    return TakeWithId(bytes, count, config, clock, out);
}

}  // namespace taverlin
