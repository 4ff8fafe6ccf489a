/*
 * Builds numbered records in one buffer and reads the number back from a record's data bytes, so
 * both functions must keep the same byte order.
 */
#include "record_bytes.h"

namespace bench {

std::vector<uint8_t> FormatRecords(uint32_t count, bool fd, uint32_t first_sequence) {
    const size_t size = fd ? 69 : 13;
    // The zero fill supplies the identifier's upper bytes and the data after the sequence number.
    std::vector<uint8_t> bytes(count * size, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* r = &bytes[i * size];
        r[0] = fd ? 0x3F : 0x08;  // information byte: CAN FD with 64 bytes, or classic with 8
        r[4] = 0x23;              // identifier 0x23, big-endian in bytes 1-4
        const uint32_t sequence = first_sequence + i;
        r[5] = static_cast<uint8_t>(sequence >> 24);
        r[6] = static_cast<uint8_t>(sequence >> 16);
        r[7] = static_cast<uint8_t>(sequence >> 8);
        r[8] = static_cast<uint8_t>(sequence);
    }
    return bytes;
}

// Takes the data bytes, not the record's start: 00 00 01 02 gives 258.
uint32_t SequenceOf(const uint8_t* data) {
    return (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
}

}  // namespace bench
