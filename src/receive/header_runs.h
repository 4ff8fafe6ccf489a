// Where the records of a FormatConversion stream could begin, as far as the
// bytes alone tell. Every offset of the stream is a place where a record
// header (information byte and identifier) could start; the places one
// record size apart share a phase (the offset modulo the size). For each
// phase this keeps the run of headers in a row that fit (format_records.h),
// ending with the newest header of that phase.
//   size 13, bytes 08 00 00 01 23 + 8 bytes + 08 00 00 04 56 ...
//     -> phase 0: a run of 2 from offset 0
//   zeros only -> no phase runs
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "receive/format_records.h"

namespace taverlin {

class HeaderRuns {
public:
    static constexpr uint64_t kNone = UINT64_MAX;

    // Forgets every run; the next byte fed is at stream offset `offset`.
    void Reset(size_t record_size, bool fd_path, uint64_t offset);
    // The bytes that follow the ones fed before.
    void Feed(const uint8_t* bytes, size_t count);

    // The offset of the newest header whose bytes are all in, or kNone.
    uint64_t NewestHeader() const { return fed_ - start_ >= kFormatHeaderSize ? fed_ - kFormatHeaderSize : kNone; }
    // The first offset of `phase` at or after `from` (and the reset).
    uint64_t FirstAt(size_t phase, uint64_t from) const;
    // How many headers of `phase` from `from` on are all in.
    uint64_t HeadersSince(size_t phase, uint64_t from) const;
    // True when every header of `phase` from `from` to the newest fits, at
    // least one being in.
    bool FitsSince(size_t phase, uint64_t from) const;
    // The first header of the run that `phase` is in now, or kNone.
    uint64_t RunStart(size_t phase) const { return run_start_[phase]; }

private:
    static constexpr size_t kMaxSize = kFormatFdRecordSize;

    size_t size_ = kFormatRecordSize;
    bool fd_path_ = false;
    uint64_t start_ = 0;  // the offset of the first byte after the reset
    uint64_t fed_ = 0;    // the offset of the next byte
    size_t phase_ = 0;    // the phase of the header that the next byte completes
    std::array<uint8_t, kFormatHeaderSize> last_{};  // the newest bytes, oldest first
    std::array<uint64_t, kMaxSize> run_start_{};
};

}  // namespace taverlin
