// What a subscriber makes of one bus's sequence numbers (frame_batch.h):
// the next one is new, a gap counts the messages lost, one seen already is
// a duplicate (QoS 1 delivers twice, the publisher sends again what was in
// flight when its connection broke), and one far below the last means the
// server began anew from 0.
//   0 1 2      -> new, new, new
//   0 1 1      -> the second 1 a duplicate
//   0 3        -> 3 new, 2 lost
//   5000 0     -> 0 new: the server began anew
#pragma once

#include <cstdint>

namespace taverlin::mqtt {

class SequenceCheck {
public:
    // A publisher sends again at most the messages it had in flight and
    // those the library holds; far fewer than this.
    static constexpr uint32_t kReplayWindow = 1024;

    struct Verdict {
        bool duplicate = false;
        uint32_t lost = 0;  // messages missing just before this one
        bool began_anew = false;
    };

    Verdict Take(uint32_t sequence);

private:
    bool any_ = false;
    uint32_t last_ = 0;
};

}  // namespace taverlin::mqtt
