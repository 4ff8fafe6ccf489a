// The identifier of a frame as it goes on the UART, most significant byte
// first, and its fitting to a configured width.
//   IdentifierBytes: standard 0x123 -> 01 23; extended 0x1ABCDE -> 00 1A BC DE
//                    (bit 31 picks the 29-bit form; bits 29-31 never reach the bytes)
//   FitToLength:     01 23, 4 -> 00 00 01 23;  01 23, 1 -> 23;  01 23, 0 -> (none)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace taverlin {

// Up to four bytes held by value: encoding a frame must not allocate.
struct IdBytes {
    static constexpr size_t kCapacity = 4;

    std::array<uint8_t, kCapacity> bytes{};
    size_t size = 0;

    const uint8_t* begin() const { return bytes.data(); }
    const uint8_t* end() const { return bytes.data() + size; }
};

// 4 bytes of (id & 0x1FFFFFFF) for an extended frame (bit 31 set), else 2
// bytes of (id & 0x7FF).
IdBytes IdentifierBytes(uint32_t id);

// Exactly `length` bytes: zeros are put in front of a shorter string, a longer
// one keeps its last `length` bytes. A length above kCapacity counts as
// kCapacity.
IdBytes FitToLength(const IdBytes& bytes, size_t length);

}  // namespace taverlin
