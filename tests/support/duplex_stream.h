// Numbered frames in both directions at once through a started device and
// its test line: the library transmits 0, 1, 2, ... while the peer plays a
// converter that sends its own 0, 1, 2, ... in bursts, and both ends check
// that every frame arrives whole, exactly once and in order. Another thread
// may meddle with the device meanwhile.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "support/line_peer.h"

namespace taverlin::test {

struct DuplexPlan {
    // Frames each way. With `duration` set, each side instead sends for
    // that long and the counts are what it managed.
    uint32_t transmit_frames = 0;
    uint32_t receive_frames = 0;
    std::chrono::milliseconds duration{0};
    uint32_t transmit_batch = 16;  // records per VELA_Transmit
    // The peer's bursts: each arrives as one read chunk as long as it is
    // shorter than a read and the pause is well above the frame gap.
    uint32_t burst_frames = 24;
    uint32_t burst_pause_ms = 15;
    // How long the receiving ends wait for the rest once sending is over.
    std::chrono::milliseconds drain_limit{10000};
};

struct DuplexResult {
    uint32_t transmitted = 0;  // records VELA_Transmit reported as sent
    uint32_t line_frames = 0;  // of those, read by the peer in order
    uint32_t written = 0;      // frames the peer wrote
    uint32_t received = 0;     // of those, received by the application in order
    uint32_t faults = 0;       // frames lost, repeated, out of order or damaged
    std::string first_fault;
    uint64_t meddles = 0;      // calls of the meddling function
    std::chrono::milliseconds took{0};
};

// Runs `plan` on `handle`, whose line `peer` is the far end of; `meddle`,
// when given, is called in a loop on a thread of its own for the whole run.
DuplexResult RunDuplex(uint32_t handle, LinePeer& peer, const DuplexPlan& plan,
                       const std::function<void()>& meddle = {});

}  // namespace taverlin::test
