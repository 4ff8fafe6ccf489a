// A busy bus: numbered frames (load_pattern.h) offered at a steady rate.
// Frame n is due at start + n / rate seconds, each time computed from the
// start, so the rate holds however late the frames are taken. The uniform
// pattern gives classic frames of 8 data bytes on a classic bus, CAN FD
// frames of 64 on a CAN FD bus; the mixed one its own shape for each frame.
//   1000 frames/s from 0: frames 0, 1, 2 due at 0, 1 ms, 2 ms
#pragma once

#include <cstdint>

#include "common/bus_frame.h"
#include "sim/line_model/load_pattern.h"

namespace taverlin::sim {

class BusLoad {
public:
    // `frames_per_second` must not be 0; `stop_ns` -1 offers frames until
    // the program ends.
    BusLoad(uint32_t frames_per_second, bool fd, load::Pattern pattern, int64_t start_ns, int64_t stop_ns);

    // The next frame due at `now_ns`, if any.
    bool Take(int64_t now_ns, tools::BusFrame& frame);
    // When the next frame is due; -1 when the load is over.
    int64_t NextDue() const;
    bool Over() const { return NextDue() < 0; }
    uint64_t offered() const { return next_; }

private:
    int64_t DueAt(uint64_t n) const;

    uint32_t rate_;
    bool fd_;
    load::Pattern pattern_;
    int64_t start_ns_;
    int64_t stop_ns_;
    uint64_t next_ = 0;
};

}  // namespace taverlin::sim
