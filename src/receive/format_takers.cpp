#include "receive/format_takers.h"

#include <cstring>

#include "receive/record_builder.h"

namespace taverlin {

namespace {

template <typename Record>
size_t TakeFormat(const uint8_t* bytes, size_t count, const ReceiveClock& clock, std::vector<Record>& out) {
    using Kind = RecordKind<Record>;
    constexpr size_t kHeader = 5;  // information byte and identifier
    constexpr size_t kSize = kHeader + Kind::kMaxData;
    if (count < kSize) return 0;

    Record& record = out.emplace_back();  // value-initialised, so all zero
    Kind::FromInfo(bytes[0], IdentifierFromBytes(bytes + 1, 4), record);
    record.timestamp = clock.Now();
    std::memcpy(record.frame.data, bytes + kHeader, Kind::kMaxData);
    // The record size, not the DLC code of the information byte, sets the length.
    Kind::Length(record) = static_cast<uint8_t>(Kind::kMaxData);
    return kSize;
}

}  // namespace

size_t TakeFormatFrame(const uint8_t* bytes, size_t count, const ReceiveClock& clock,
                       std::vector<ReceiveRecord>& out) {
    return TakeFormat(bytes, count, clock, out);
}

size_t TakeFormatFdFrame(const uint8_t* bytes, size_t count, const ReceiveClock& clock,
                         std::vector<FdReceiveRecord>& out) {
    return TakeFormat(bytes, count, clock, out);
}

}  // namespace taverlin
