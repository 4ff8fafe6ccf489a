/*
 * Cuts a byte stream without record marks into fixed-size records and finds the boundary again
 * when it is lost. Decode takes record after record while aligned_ holds, and otherwise searches
 * for an offset where kLookahead records in a row look right. Unsettled bytes wait in held_ for
 * the next call. Places are counted over all bytes fed, so the first held byte lies at fed_ -
 * held_.size(), and search_from_ and silence_at_ stay valid while held_ shrinks. Feed and Silence
 * both empty the output list first.
 */
#include "receive/record_stream.h"

#include <algorithm>

#include "receive/format_records.h"

namespace taverlin {

namespace {

template <typename Record>
constexpr size_t kRecordSize = kFormatRecordSize;
template <>
constexpr size_t kRecordSize<FdReceiveRecord> = kFormatFdRecordSize;

}  // namespace

void RecordStream::Restart() {
    counts_.bytes_given_up += held_.size();
    held_.clear();
    aligned_ = false;
    // fed_ is not reset, so places keep their meaning and the search begins with the next byte to
    // arrive.
    search_from_ = fed_;
    silence_at_ = kNoPlace;
    silence_seen_ = false;
}

void RecordStream::StartAtBoundary() {
    Restart();
    aligned_ = true;
}

// The record size identifies the path. With 0 no path has been used yet, so an alignment set by
// StartAtBoundary before the first feed survives.
void RecordStream::UsePath(size_t record_size) {
    if (record_size_ == record_size) return;
    if (record_size_ != 0) Restart();
    record_size_ = record_size;
}

void RecordStream::Hold(const uint8_t* data, size_t count) { held_.assign(data, data + count); }

// The caller makes sure that all `records` records lie within the data. A frame the path cannot
// carry breaks a run too, although Decode merely steps over it while aligned.
bool RecordStream::ValidRun(const uint8_t* from, size_t records, bool padded) const {
    const bool fd_path = record_size_ == kFormatFdRecordSize;
    for (size_t i = 0; i < records; ++i) {
        const uint8_t* record = from + i * record_size_;
        if (CheckFormatRecord(record, fd_path) != RecordCheck::kValid) return false;
        if (padded && !PaddedWithZeros(record, fd_path)) return false;
    }
    return true;
}

// `base` is the place of data[0]. Returns how many bytes at the front are settled; the caller must
// keep the rest and present it again, followed by newer bytes.
template <typename Record>
size_t RecordStream::Decode(const uint8_t* data, size_t count, uint64_t base, uint64_t timestamp,
                            std::vector<Record>& out) {
    const size_t size = record_size_;
    const size_t window = kLookahead * size;
    size_t position = 0;
    for (;;) {
        if (aligned_) {
            if (count - position < size) return position;
            const uint8_t* record = data + position;
            switch (CheckFormatRecord(record, size == kFormatFdRecordSize)) {
            case RecordCheck::kValid:
                AppendFormatFrame(record, timestamp, out);
                ++counts_.records;
                position += size;
                break;
            case RecordCheck::kNotCarried:
                // Still a whole record of known size, so it is skipped and the alignment holds.
                ++counts_.not_carried;
                position += size;
                break;
            case RecordCheck::kInvalid:
                aligned_ = false;
                // A true record may begin inside the failed one, so the search moves on by a
                // single byte. `position` stays, so the bytes passed over are counted once the
                // search leaves them behind.
                search_from_ = base + position + 1;
                break;
            }
            continue;
        }
        // Searching. The place of a silence goes first; until it can be
        // judged, nothing before it is given up.
        uint64_t boundary = kNoPlace;
        if (silence_at_ != kNoPlace && silence_at_ >= search_from_) {
            const size_t at = static_cast<size_t>(silence_at_ - base);
            if (at + window > count) return position;
            if (ValidRun(data + at, kLookahead, true)) boundary = silence_at_;
        }
        // A silence's place is judged once; if it failed, the search below no longer waits for it.
        silence_at_ = kNoPlace;
        if (boundary == kNoPlace) {
            size_t from = static_cast<size_t>(search_from_ - base);
            while (from + window <= count && !ValidRun(data + from, kLookahead, true)) ++from;
            if (from + window > count) {
                // No offset before `from` can begin a record any more.
                counts_.bytes_given_up += from - position;
                // Fewer bytes than one window remain to be held, and the next read resumes here
                // without testing earlier offsets again.
                search_from_ = base + from;
                return from;
            }
            boundary = base + from;
        }
        const size_t at = static_cast<size_t>(boundary - base);
        counts_.bytes_given_up += at - position;
        position = at;
        aligned_ = true;
    }
}

uint64_t RecordStream::BoundaryBeforeSilence(const uint8_t* data, size_t count, uint64_t base) const {
    const size_t from = static_cast<size_t>(std::max(search_from_, base) - base);
    if (from >= count) return kNoPlace;
    // Tries just the offsets from which whole records end exactly at the silence, longest run
    // first. With 30 bytes and 13-byte records these are 4 and 17. Padding is not required here,
    // as the silence itself supports the boundary.
    for (size_t at = from + (count - from) % record_size_; at + record_size_ <= count; at += record_size_) {
        if (ValidRun(data + at, (count - at) / record_size_, false)) return base + at;
    }
    return kNoPlace;
}

template <typename Record>
void RecordStream::FeedRecords(const uint8_t* bytes, size_t count, const ReceiveClock& clock,
                               std::vector<Record>& out) {
    out.clear();
    UsePath(kRecordSize<Record>);
    if (count == 0) return;
    // Every record these bytes complete completed as they arrived.
    const uint64_t now = clock.Now();
    last_feed_us_ = now;
    if (silence_seen_) {
        silence_seen_ = false;
        // The first comparison keeps the unsigned subtraction from wrapping if the clock reads
        // earlier than before. After a shorter pause a part record is kept and may still be
        // completed.
        if (now >= silence_began_us_ && now - silence_began_us_ >= kTrustedSilenceUs) {
            // The line's own silence: what came before it is over.
            counts_.bytes_given_up += held_.size();
            held_.clear();
            aligned_ = true;
            silence_at_ = kNoPlace;
        }
    }
    // Taken before fed_ grows. With nothing held, it is the place of bytes[0].
    uint64_t held_base = fed_ - held_.size();
    fed_ += count;
    if (!held_.empty() && aligned_) {
        // Complete the record begun before, then go on from the read itself.
        const size_t take = std::min(count, record_size_ - held_.size());
        held_.insert(held_.end(), bytes, bytes + take);
        bytes += take;
        count -= take;
        if (held_.size() < record_size_) return;
        const size_t used = Decode(held_.data(), held_.size(), held_base, now, out);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used));
        held_base += used;
    }
    if (held_.empty()) {
        const size_t used = Decode(bytes, count, held_base, now, out);
        Hold(bytes + used, count - used);
        return;
    }
    // Reached while searching, or when the completed record proved invalid: a run may span old and
    // new bytes, so they are joined into one block.
    held_.insert(held_.end(), bytes, bytes + count);
    const size_t used = Decode(held_.data(), held_.size(), held_base, now, out);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(used));
}

template <typename Record>
void RecordStream::SilenceRecords(const ReceiveClock& clock, std::vector<Record>& out) {
    out.clear();
    UsePath(kRecordSize<Record>);
    // One silence is handled once, so repeated calls do not move the time it began.
    if (held_.empty() || silence_seen_) return;
    silence_seen_ = true;
    silence_began_us_ = clock.Now();
    const uint64_t base = fed_ - held_.size();
    if (!aligned_) {
        const uint64_t boundary = BoundaryBeforeSilence(held_.data(), held_.size(), base);
        if (boundary != kNoPlace) {
            const size_t at = static_cast<size_t>(boundary - base);
            counts_.bytes_given_up += at;
            aligned_ = true;
            // Their last bytes came with the last read.
            Decode(held_.data() + at, held_.size() - at, boundary, last_feed_us_, out);
            // Each record up to the last held byte was checked before, so Decode has used them all
            // and its result is not needed.
            held_.clear();
            silence_at_ = kNoPlace;
            return;
        }
    }
    // Either a part record is held or no boundary was found. The place is kept so that Decode, if
    // searching, tries it first.
    silence_at_ = fed_;
}

// The list's type selects the path, so switching between overloads gives up what is held and
// searches anew.
void RecordStream::Feed(const uint8_t* bytes, size_t count, const ReceiveClock& clock,
                        std::vector<ReceiveRecord>& out) {
    FeedRecords(bytes, count, clock, out);
}

void RecordStream::Feed(const uint8_t* bytes, size_t count, const ReceiveClock& clock,
                        std::vector<FdReceiveRecord>& out) {
    FeedRecords(bytes, count, clock, out);
}

void RecordStream::Silence(const ReceiveClock& clock, std::vector<ReceiveRecord>& out) {
    SilenceRecords(clock, out);
}

void RecordStream::Silence(const ReceiveClock& clock, std::vector<FdReceiveRecord>& out) {
    SilenceRecords(clock, out);
}

}  // namespace taverlin
