// The most frames per second that write pacing lets through: a write
// starts one gap, and the library's margin, after the previous write's last
// byte has left the line, which is the later of that write's completion and
// its start plus the line time of its bytes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "channel/write_pacer.h"

namespace bench {

inline double PacingLimitPerSecond(double write_ms, uint32_t frame_bytes, uint32_t baud, uint32_t gap_ms) {
    const double line_ms = frame_bytes * 10.0 * 1000.0 / baud;  // 8N1
    return 1000.0 / (std::max(write_ms, line_ms) + gap_ms + taverlin::WritePacer::kMarginMs);
}

}  // namespace bench
