// FormatConversion records as a converter sends them, numbered so that a
// receiver can check order and completeness.
//   record 5, classic -> 08 00 00 00 23 00 00 00 05 00 00 00 00
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// `count` records of 13 bytes (classic) or 69 bytes (CAN FD); data bytes 0-3
// of record i carry first_sequence + i, big-endian.
std::vector<uint8_t> FormatRecords(uint32_t count, bool fd, uint32_t first_sequence);

// The sequence number that FormatRecords put into a record's data.
uint32_t SequenceOf(const uint8_t* data);

}  // namespace bench
