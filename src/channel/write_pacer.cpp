#include "channel/write_pacer.h"

#include "channel/character_time.h"

namespace taverlin {

namespace {

uint32_t Micros(int64_t us) { return us > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(us); }

}  // namespace

uint32_t WritePacer::PauseBeforeWrite(int64_t now, uint32_t gap_ms) const {
    if (gap_ms == 0 || line_free_ == kNoWrite || frequency_ <= 0) return 0;
    if (now < last_write_) return Micros(gap_ms * int64_t{1000});  // a counter that went back: keep the whole gap
    // A millisecond beyond the gap: a converter whose timer counts whole
    // milliseconds ends a burst up to one tick after the gap, and one that
    // notices a byte late must still see the whole gap.
    const int64_t gap_counts = (static_cast<int64_t>(gap_ms) + kMarginMs) * frequency_ / 1000;
    const int64_t due = line_free_ + gap_counts;
    if (now >= due) return 0;
    const int64_t remaining = due - now;
    // Whole seconds first, so that a long pause at a high counter frequency
    // stays inside 64 bits.
    const int64_t seconds = remaining / frequency_;
    const int64_t rest = remaining % frequency_;
    return Micros(seconds * 1000000 + (rest * 1000000 + frequency_ - 1) / frequency_);
}

bool WritePacer::Write(PacedLine& line, const uint8_t* bytes, uint32_t length, uint32_t& written, uint32_t baud,
                       uint32_t character_bits) {
    int64_t handed_on = kNoWrite;
    const bool ok = line.Write(bytes, length, written, handed_on);
    const int64_t end = line.Now();
    // Nothing written leaves the line as it was, but for the write's end.
    if (handed_on == kNoWrite) handed_on = end;
    Wrote(handed_on, end, baud == 0 ? 0 : CharactersNs(written, baud, character_bits));
    return ok;
}

void WritePacer::Wrote(int64_t handed_on, int64_t end, uint64_t line_ns) {
    if (frequency_ <= 0) return;
    last_write_ = handed_on;
    // Whole seconds first, so that a long write at a high counter frequency
    // stays inside 64 bits.
    const int64_t seconds = static_cast<int64_t>(line_ns / 1000000000u);
    const int64_t rest_ns = static_cast<int64_t>(line_ns % 1000000000u);
    const int64_t line_counts = seconds * frequency_ + (rest_ns * frequency_ + 999999999) / 1000000000;
    Later(handed_on + line_counts);
    Later(end);
}

void WritePacer::Later(int64_t free_at) {
    if (free_at > line_free_) line_free_ = free_at;
}

}  // namespace taverlin
