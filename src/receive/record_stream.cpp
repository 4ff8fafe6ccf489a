#include "receive/record_stream.h"

#include <cstring>

#include "receive/decode_loop.h"
#include "receive/format_takers.h"
#include "receive/record_builder.h"

namespace taverlin {

template <typename Record, typename Take>
void RecordStream::FeedRecords(const uint8_t* bytes, size_t count, Take take) {
    constexpr size_t kSize = 5 + RecordKind<Record>::kMaxData;
    static_assert(kSize <= kLargestRecord, "part record buffer too small");
    if (held_size_ != kSize) held_ = 0;
    held_size_ = kSize;
    if (held_ > 0) {
        const size_t filling = count < kSize - held_ ? count : kSize - held_;
        std::memcpy(part_ + held_, bytes, filling);
        held_ += filling;
        bytes += filling;
        count -= filling;
        if (held_ < kSize) return;
        take(part_, kSize);
        held_ = 0;
    }
    const size_t whole = count - count % kSize;
    RunDecodeLoop(bytes, whole, take);
    held_ = count - whole;
    std::memcpy(part_, bytes + whole, held_);
}

void RecordStream::Feed(const uint8_t* bytes, size_t count, const ReceiveClock& clock,
                        std::vector<ReceiveRecord>& out) {
    out.clear();
    FeedRecords<ReceiveRecord>(bytes, count,
                               [&](const uint8_t* at, size_t left) { return TakeFormatFrame(at, left, clock, out); });
}

void RecordStream::Feed(const uint8_t* bytes, size_t count, const ReceiveClock& clock,
                        std::vector<FdReceiveRecord>& out) {
    out.clear();
    FeedRecords<FdReceiveRecord>(
        bytes, count, [&](const uint8_t* at, size_t left) { return TakeFormatFdFrame(at, left, clock, out); });
}

}  // namespace taverlin
