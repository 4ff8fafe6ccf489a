#include "api/counters_record.h"

#include <cstddef>
#include <cstring>

namespace taverlin {
namespace {

#define TAVERLIN_FIELD_END(field) \
    (offsetof(ChannelCountersRecord, field) + sizeof(ChannelCountersRecord::field))

// Where each field after `size` ends, in the record's order: a caller's
// size is cut back to the last of these it reaches.
constexpr size_t kFieldEnds[] = {
    TAVERLIN_FIELD_END(reserved),         TAVERLIN_FIELD_END(bytes_read),
    TAVERLIN_FIELD_END(bytes_written),    TAVERLIN_FIELD_END(records_decoded),
    TAVERLIN_FIELD_END(bytes_given_up),   TAVERLIN_FIELD_END(frames_not_carried),
    TAVERLIN_FIELD_END(write_timeouts),   TAVERLIN_FIELD_END(line_lost),
    TAVERLIN_FIELD_END(boundary_changes), TAVERLIN_FIELD_END(undecided_boundaries),
    TAVERLIN_FIELD_END(wrong_record_size), TAVERLIN_FIELD_END(reserved2),
};

#undef TAVERLIN_FIELD_END

static_assert(kFieldEnds[sizeof kFieldEnds / sizeof kFieldEnds[0] - 1] == sizeof(ChannelCountersRecord),
              "every field of the record is listed");

constexpr size_t kSizeField = sizeof(ChannelCountersRecord::size);

}  // namespace

FixedCountersRecord FixedCounters(const ChannelCountersRecord& snapshot) {
    FixedCountersRecord fixed{};
    fixed.bytes_read = snapshot.bytes_read;
    fixed.bytes_written = snapshot.bytes_written;
    fixed.records_decoded = snapshot.records_decoded;
    fixed.bytes_given_up = snapshot.bytes_given_up;
    fixed.frames_not_carried = snapshot.frames_not_carried;
    fixed.write_timeouts = snapshot.write_timeouts;
    fixed.line_lost = snapshot.line_lost;
    return fixed;
}

bool CopyCounters(const ChannelCountersRecord& snapshot, ChannelCountersRecord* out) {
    // The size is read once: another thread of the caller's may change it.
    const size_t size = out != nullptr ? out->size : 0;
    if (size < kFieldEnds[0]) return false;
    size_t end = kFieldEnds[0];
    for (size_t field_end : kFieldEnds)
        if (field_end <= size) end = field_end;
    ChannelCountersRecord source = snapshot;
    source.reserved = 0;
    source.reserved2 = 0;
    std::memcpy(reinterpret_cast<unsigned char*>(out) + kSizeField,
                reinterpret_cast<const unsigned char*>(&source) + kSizeField, end - kSizeField);
    return true;
}

}  // namespace taverlin
