/*
 * Builds the records and converter settings for transmit tests; both record functions get id and
 * data from one shared template, then set the length fields of their own frame type.
 */
#include "support/transmit_records.h"

#include <algorithm>
#include <cstring>

namespace taverlin::test {
namespace {

template <typename Record>
Record RecordWith(uint32_t id, const Bytes& data) {
    Record record;
    std::memset(&record, 0, sizeof record);
    record.frame.id = id;
    // Must stand between the zeroing and the copy: three data bytes then fill slots 0 to 2 and
    // leave the marker from slot 3 on.
    std::memset(record.frame.data, kUnusedSlot, sizeof record.frame.data);
    std::copy_n(data.begin(), std::min(data.size(), sizeof record.frame.data), record.frame.data);
    return record;
}

}  // namespace

TransmitRecord ClassicRecord(uint32_t id, uint8_t dlc, const Bytes& data) {
    TransmitRecord record = RecordWith<TransmitRecord>(id, data);
    // Stored as given, never checked against data.size(), so the two may disagree.
    record.frame.dlc = dlc;
    return record;
}

FdTransmitRecord FdRecord(uint32_t id, uint8_t len, uint8_t flags, const Bytes& data) {
    FdTransmitRecord record = RecordWith<FdTransmitRecord>(id, data);
    record.frame.len = len;
    record.frame.flags = flags;
    return record;
}

ConverterConfig ForwardConfig(uint16_t mode, uint16_t can_id_len, uint16_t can_id_offset) {
    ConverterConfig config;
    config.forward.mode = mode;
    config.forward.can_id_len = can_id_len;
    config.forward.can_id_offset = can_id_offset;
    return config;
}

}  // namespace taverlin::test
