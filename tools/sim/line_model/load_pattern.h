// The numbered frames of the simulator's bus load, defined once for the
// simulator that sends them and the receivers that check them. Data bytes
// 0-3 of frame n carry n, big-endian, and everything else about the frame
// follows from n, so a receiver sees from any one frame whether it arrived
// whole and where it belongs.
//
// Uniform (the default): the standard identifier 0x100 + 37 n % 256 (its
// low byte does not count up in step with n, as no bus's identifiers do),
// 8 data bytes on a classic bus and 64 on a CAN FD bus, every further byte i
// is (n * 7 + i) mod 256.
//   n 1, 8 bytes -> 125#000000010B0C0D0E
// Mixed (a CAN FD bus): frame n is the shape n % 13 of classic DLC 4-8 and
// CAN FD lengths 8-64 (DLC codes 8-15), extended when n % 3 is 1 (the
// identifier 0x1F000000 + n % 2^24) and else standard as above; bytes from
// 4 on are a hash of n and i, so that they look like real data: neither a
// run of values nor long runs of zeros.
//   n 0 -> classic 100#00000000 (4 bytes)
//   n 1 -> classic extended 1F000001#00000001 and 1 hashed byte
//   n 5 -> CAN FD 1B9##0 with 8 bytes; n 12 -> CAN FD 1BC##0 with 64 bytes
// No dependencies, so that a benchmark linking only the library can use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace taverlin::sim::load {

enum class Pattern : uint8_t { kUniform, kMixed };

struct Shape {
    bool fd;
    uint8_t length;
};

inline Shape MixedShape(uint32_t n) {
    constexpr uint32_t kShapes = 13;
    constexpr uint32_t kClassicShapes = 5;  // the first five, DLC 4-8
    constexpr uint8_t kLengths[kShapes] = {4, 5, 6, 7, 8, 8, 12, 16, 20, 24, 32, 48, 64};
    const uint32_t shape = n % kShapes;
    return {shape >= kClassicShapes, kLengths[shape]};
}

inline bool ExtendedOf(uint32_t n, Pattern pattern) { return pattern == Pattern::kMixed && n % 3 == 1; }

// Without the flag bits.
inline uint32_t IdentifierOf(uint32_t n, Pattern pattern = Pattern::kUniform) {
    return ExtendedOf(n, pattern) ? 0x1F000000u | (n & 0xFFFFFFu) : 0x100u + ((n * 37u) & 0xFFu);
}

// A cheap integer hash (multiply and fold, as in murmur's finaliser): every
// bit of n and i reaches the byte taken.
inline uint8_t HashedByte(uint32_t n, size_t i) {
    uint32_t x = n * 0x9E3779B1u + static_cast<uint32_t>(i) * 0x85EBCA77u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 13;
    return static_cast<uint8_t>(x >> 24);
}

inline uint8_t ByteOf(uint32_t n, size_t i, Pattern pattern = Pattern::kUniform) {
    if (i < 4) return static_cast<uint8_t>(n >> (8 * (3 - i)));
    return pattern == Pattern::kMixed ? HashedByte(n, i) : static_cast<uint8_t>(n * 7u + i);
}

inline void Fill(uint32_t n, uint8_t* data, size_t length, Pattern pattern = Pattern::kUniform) {
    for (size_t i = 0; i < length; ++i) data[i] = ByteOf(n, i, pattern);
}

inline uint32_t SequenceOf(const uint8_t* data) {
    return (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
}

// True when `identifier` (without flag bits) and the `length` data bytes are
// those of the frame whose number the data carry. A mixed frame must have
// its own length; a uniform one is checked as far as it goes.
inline bool Intact(uint32_t identifier, const uint8_t* data, size_t length, Pattern pattern = Pattern::kUniform) {
    if (length < 4) return false;
    const uint32_t n = SequenceOf(data);
    if (identifier != IdentifierOf(n, pattern)) return false;
    if (pattern == Pattern::kMixed && length != MixedShape(n).length) return false;
    for (size_t i = 4; i < length; ++i)
        if (data[i] != ByteOf(n, i, pattern)) return false;
    return true;
}

// What a receiver of the bus load has seen. Frames the converter dropped
// leave gaps in the numbers; a number not above the last one is a frame out
// of order or received twice.
struct Tally {
    Pattern pattern = Pattern::kUniform;
    uint64_t received = 0;
    uint64_t out_of_order = 0;
    uint64_t damaged = 0;
    int64_t last = -1;

    void Add(uint32_t identifier, const uint8_t* data, size_t length) {
        ++received;
        if (!Intact(identifier, data, length, pattern)) {
            ++damaged;
            return;
        }
        const int64_t n = SequenceOf(data);
        if (n <= last) ++out_of_order;
        last = n;
    }
};

}  // namespace taverlin::sim::load
