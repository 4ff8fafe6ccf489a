#include "dbc/signal_bits.h"

#include <algorithm>

namespace taverlin::dbc {
namespace {

uint64_t Mask(uint32_t bits) { return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

}  // namespace

uint32_t LastByte(ByteOrder order, uint32_t start_bit, uint32_t length) {
    if (order == ByteOrder::kIntel) return (start_bit + length - 1) / 8;
    // Counted from the most significant bit of byte 0 as bit 0, the signal
    // is one run of bits.
    const uint32_t first = start_bit / 8 * 8 + (7 - start_bit % 8);
    return (first + length - 1) / 8;
}

// Byte by byte, as many bits as the byte holds of the signal at a time.
uint64_t ReadBits(const uint8_t* data, ByteOrder order, uint32_t start_bit, uint32_t length) {
    uint64_t value = 0;
    uint32_t done = 0;
    size_t byte = start_bit / 8;
    uint32_t bit = start_bit % 8;
    if (order == ByteOrder::kIntel) {
        while (done < length) {
            const uint32_t take = std::min(8 - bit, length - done);
            value |= (uint64_t{data[byte]} >> bit & Mask(take)) << done;
            done += take;
            bit = 0;
            ++byte;
        }
        return value;
    }
    while (done < length) {
        const uint32_t take = std::min(bit + 1, length - done);
        value = (value << take) | (uint64_t{data[byte]} >> (bit + 1 - take) & Mask(take));
        done += take;
        bit = 7;
        ++byte;
    }
    return value;
}

void WriteBits(uint8_t* data, ByteOrder order, uint32_t start_bit, uint32_t length, uint64_t value) {
    uint32_t left = length;
    size_t byte = start_bit / 8;
    uint32_t bit = start_bit % 8;
    if (order == ByteOrder::kIntel) {
        while (left > 0) {
            const uint32_t take = std::min(8 - bit, left);
            const uint8_t mask = static_cast<uint8_t>(Mask(take) << bit);
            data[byte] = static_cast<uint8_t>((data[byte] & ~mask) | ((value << bit) & mask));
            value >>= take;
            left -= take;
            bit = 0;
            ++byte;
        }
        return;
    }
    while (left > 0) {
        const uint32_t take = std::min(bit + 1, left);
        const uint32_t low = bit + 1 - take;  // the byte's lowest bit of this piece
        const uint8_t mask = static_cast<uint8_t>(Mask(take) << low);
        const uint64_t piece = (value >> (left - take)) & Mask(take);
        data[byte] = static_cast<uint8_t>((data[byte] & ~mask) | ((piece << low) & mask));
        left -= take;
        bit = 7;
        ++byte;
    }
}

}  // namespace taverlin::dbc
