/*
 * Checks, measures and converts fixed-size records whose identifier and information byte come
 * straight from the stream. A caller first asks CheckFormatRecord and passes on just the records
 * it calls valid, because the append functions do not check again. PaddedWithZeros is a separate,
 * stricter hint for telling where records begin.
 */
#include "receive/format_records.h"

#include <cstring>

#include "frame/fd_length.h"
#include "receive/record_builder.h"

namespace taverlin {

namespace {

constexpr size_t kHeader = 5;  // information byte and identifier

template <typename Record>
void Append(const uint8_t* record, uint64_t timestamp, std::vector<Record>& out) {
    using Kind = RecordKind<Record>;
    Record& frame = out.emplace_back();  // value-initialised, so all zero
    // The result is ignored: it is false just for a CAN FD frame on the classic path, which a
    // valid check rules out.
    Kind::FromInfo(record[0], IdentifierFromBytes(record + 1, 4), frame);
    frame.timestamp = timestamp;
    // Bytes past the frame's length are padding: the record keeps them zero.
    std::memcpy(frame.frame.data, record + kHeader, Kind::Length(frame));
}

}  // namespace

RecordCheck CheckFormatRecord(const uint8_t* record, bool fd_path) {
    const uint8_t info = record[0];
    const uint32_t limit = (info & kInfoExtended) ? 0x1FFFFFFFu : 0x7FFu;
    // The range comes first, so a CAN FD frame with an impossible identifier is invalid on the
    // classic path too, not merely not carried.
    if (IdentifierFromBytes(record + 1, 4) > limit) return RecordCheck::kInvalid;
    if (!(info & kInfoFd)) return (info & kInfoBitRateSwitch) ? RecordCheck::kInvalid : RecordCheck::kValid;
    if (info & kInfoRemote) return RecordCheck::kInvalid;
    return fd_path ? RecordCheck::kValid : RecordCheck::kNotCarried;
}

bool PaddedWithZeros(const uint8_t* record, bool fd_path) {
    const uint8_t info = record[0];
    const uint8_t code = info & kInfoCode;
    const size_t size = fd_path ? kFormatFdRecordSize : kFormatRecordSize;
    // On the classic path the CAN FD bit is ignored and codes above 8 count as 8. Code 2 gives
    // length 2, so bytes 7 to 12 must be 0.
    const size_t length = fd_path && (info & kInfoFd) ? FdCodeToLength(code) : (code < 8 ? code : 8);
    for (size_t i = kHeader + length; i < size; ++i) {
        if (record[i] != 0) return false;
    }
    return true;
}

void AppendFormatFrame(const uint8_t* record, uint64_t timestamp, std::vector<ReceiveRecord>& out) {
    Append(record, timestamp, out);
}

void AppendFormatFrame(const uint8_t* record, uint64_t timestamp, std::vector<FdReceiveRecord>& out) {
    Append(record, timestamp, out);
}

}  // namespace taverlin
