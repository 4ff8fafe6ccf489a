// The numbered frames of the simulator's bus load, defined once for the
// simulator that sends them and the receivers that check them. Frame n has
// the standard identifier 0x100 + n % 256; data bytes 0-3 carry n,
// big-endian, and every further byte i is (n * 7 + i) mod 256, so a
// receiver sees from any one frame whether it arrived whole and where it
// belongs.
//   n 1, 8 bytes -> 101#000000010B0C0D0E
// No dependencies, so that a benchmark linking only the library can use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace taverlin::sim::load {

inline uint32_t IdentifierOf(uint32_t n) { return 0x100u + (n & 0xFFu); }

inline uint8_t ByteOf(uint32_t n, size_t i) {
    if (i < 4) return static_cast<uint8_t>(n >> (8 * (3 - i)));
    return static_cast<uint8_t>(n * 7u + i);
}

inline void Fill(uint32_t n, uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i) data[i] = ByteOf(n, i);
}

inline uint32_t SequenceOf(const uint8_t* data) {
    return (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
}

// True when `identifier` (without flag bits) and the `length` data bytes are
// those of the frame whose number the data carry.
inline bool Intact(uint32_t identifier, const uint8_t* data, size_t length) {
    if (length < 4) return false;
    const uint32_t n = SequenceOf(data);
    if (identifier != IdentifierOf(n)) return false;
    for (size_t i = 4; i < length; ++i)
        if (data[i] != ByteOf(n, i)) return false;
    return true;
}

// What a receiver of the bus load has seen. Frames the converter dropped
// leave gaps in the numbers; a number not above the last one is a frame out
// of order or received twice.
struct Tally {
    uint64_t received = 0;
    uint64_t out_of_order = 0;
    uint64_t damaged = 0;
    int64_t last = -1;

    void Add(uint32_t identifier, const uint8_t* data, size_t length) {
        ++received;
        if (!Intact(identifier, data, length)) {
            ++damaged;
            return;
        }
        const int64_t n = SequenceOf(data);
        if (n <= last) ++out_of_order;
        last = n;
    }
};

}  // namespace taverlin::sim::load
