#include "receive/format_records.h"

#include <cstring>

#include "frame/fd_length.h"
#include "receive/record_builder.h"

namespace taverlin {

namespace {

template <typename Record>
void Append(const uint8_t* record, uint64_t timestamp, std::vector<Record>& out) {
    using Kind = RecordKind<Record>;
    Record& frame = out.emplace_back();  // value-initialised, so all zero
    Kind::FromInfo(record[0], IdentifierFromBytes(record + 1, 4), frame);
    frame.timestamp = timestamp;
    // Bytes past the frame's length are padding: the record keeps them zero.
    std::memcpy(frame.frame.data, record + kFormatHeaderSize, Kind::Length(frame));
}

}  // namespace

bool FormatHeaderFits(const uint8_t* header, bool fd_path) {
    const uint8_t info = header[0];
    const uint32_t id = IdentifierFromBytes(header + 1, 4);
    if (info == 0 && id == 0) return false;
    if (id > ((info & kInfoExtended) ? 0x1FFFFFFFu : 0x7FFu)) return false;
    if (!(info & kInfoFd)) return !(info & kInfoBitRateSwitch);
    return fd_path && !(info & kInfoRemote);
}

bool PaddedWithZeros(const uint8_t* record, bool fd_path) {
    const uint8_t info = record[0];
    const uint8_t code = info & kInfoCode;
    const size_t size = fd_path ? kFormatFdRecordSize : kFormatRecordSize;
    const size_t length = fd_path && (info & kInfoFd) ? FdCodeToLength(code) : (code < 8 ? code : 8);
    for (size_t i = kFormatHeaderSize + length; i < size; ++i) {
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
