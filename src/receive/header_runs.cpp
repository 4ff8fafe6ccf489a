#include "receive/header_runs.h"

namespace taverlin {

void HeaderRuns::Reset(size_t record_size, bool fd_path, uint64_t offset) {
    size_ = record_size;
    fd_path_ = fd_path;
    start_ = offset;
    fed_ = offset;
    // The byte at `offset` completes the header that began 4 bytes before it.
    phase_ = static_cast<size_t>((offset % size_ + size_ - (kFormatHeaderSize - 1)) % size_);
    run_start_.fill(kNone);
}

void HeaderRuns::Feed(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        for (size_t k = 1; k < kFormatHeaderSize; ++k) last_[k - 1] = last_[k];
        last_[kFormatHeaderSize - 1] = bytes[i];
        ++fed_;
        const size_t phase = phase_;
        phase_ = phase_ + 1 == size_ ? 0 : phase_ + 1;
        if (fed_ - start_ < kFormatHeaderSize) continue;
        const uint64_t header = fed_ - kFormatHeaderSize;
        if (!FormatHeaderFits(last_.data(), fd_path_)) {
            run_start_[phase] = kNone;
        } else if (run_start_[phase] == kNone) {
            run_start_[phase] = header;
        }
    }
}

uint64_t HeaderRuns::FirstAt(size_t phase, uint64_t from) const {
    if (from < start_) from = start_;  // nothing before the reset was seen
    const size_t at = static_cast<size_t>(from % size_);
    return from + (phase + size_ - at) % size_;
}

uint64_t HeaderRuns::HeadersSince(size_t phase, uint64_t from) const {
    const uint64_t newest = NewestHeader();
    const uint64_t first = FirstAt(phase, from);
    if (newest == kNone || first > newest) return 0;
    return (newest - first) / size_ + 1;
}

bool HeaderRuns::FitsSince(size_t phase, uint64_t from) const {
    return HeadersSince(phase, from) > 0 && run_start_[phase] != kNone && run_start_[phase] <= FirstAt(phase, from);
}

}  // namespace taverlin
