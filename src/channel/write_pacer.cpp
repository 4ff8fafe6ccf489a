#include "channel/write_pacer.h"

namespace taverlin {

uint32_t WritePacer::PauseBeforeWrite(int64_t now, uint32_t gap_ms) const {
    if (gap_ms == 0 || last_write_end_ == kNoWrite || frequency_ <= 0) return 0;
    const int64_t elapsed = now - last_write_end_;
    if (elapsed < 0) return gap_ms;  // a counter that went back: keep the whole gap
    const int64_t gap_counts = static_cast<int64_t>(gap_ms) * frequency_ / 1000;
    if (elapsed >= gap_counts) return 0;
    const int64_t remaining = gap_counts - elapsed;
    return static_cast<uint32_t>((remaining * 1000 + frequency_ - 1) / frequency_);
}

}  // namespace taverlin
