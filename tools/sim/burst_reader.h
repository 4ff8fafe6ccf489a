// Cuts the bytes arriving from the line into bursts: a burst ends when the
// line has been silent for the gap. Times are microseconds on any monotonic
// clock the caller chooses.
//   gap 1000: bytes at 0 and 400, nothing after -> one burst, due at 1400
//   gap 1000: bytes at 0 and 1500               -> two bursts
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace taverlin::sim {

class BurstReader {
public:
    explicit BurstReader(int64_t gap_us) : gap_us_(gap_us) {}

    // Bytes that arrived at `now`. Bytes that arrive after the pending burst
    // has already lasted past its gap start a burst of their own, so a late
    // call of Take never joins two bursts. True when the bytes joined a
    // burst still pending.
    bool Add(const uint8_t* bytes, size_t count, int64_t now);

    // When the pending burst ends if nothing more arrives; -1 when nothing
    // is pending.
    int64_t Deadline() const;

    // The oldest finished burst at `now`, if any.
    bool Take(int64_t now, std::vector<uint8_t>& burst);

private:
    struct Burst {
        std::vector<uint8_t> bytes;
        int64_t last = 0;  // arrival of its last bytes
    };
    int64_t gap_us_;
    std::vector<Burst> pending_;  // oldest first; all but the last are finished
};

}  // namespace taverlin::sim
