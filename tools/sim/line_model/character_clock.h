// When the characters of a back-to-back run on a UART have left the line.
// Character k (from 0) of a run that began at `start` has left at
// start + (k + 1) * bits / baud seconds, rounded up to the nanosecond. Every
// time is computed from the run's start, never by adding character times, so
// rounding does not accumulate over a long run.
//   115200 baud, 8N1 (10 bits): character 12 of a run begun at 0 -> 1128473 ns
//   (a 13-byte record takes 1.13 ms); 115200 characters take exactly 10 s
#pragma once

#include <cstdint>

namespace taverlin::sim {

class CharacterClock {
public:
    // `baud` must not be 0; `bits_per_character` as LineCharacterBits gives
    // it for the port's settings.
    CharacterClock(uint32_t baud, uint32_t bits_per_character) : baud_(baud), bits_(bits_per_character) {}

    void Begin(int64_t start_ns) { start_ns_ = start_ns; }
    int64_t LeftAt(uint64_t character) const;
    // How many characters of the run have left by `now_ns`.
    uint64_t LeftBy(int64_t now_ns) const;

    uint32_t baud() const { return baud_; }
    uint32_t bits() const { return bits_; }

private:
    uint32_t baud_;
    uint32_t bits_;
    int64_t start_ns_ = 0;
};

}  // namespace taverlin::sim
