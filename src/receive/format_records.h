// The records of the FormatConversion stream: a fixed size, 13 bytes on the
// classic path, 69 on the CAN FD path.
//
//   information byte, identifier (4 bytes, most significant first, never
//   masked), data (8 or 64 bytes, of which the DLC code's length count)
//   02 00 00 01 23 AA BB 00 00 00 00 00 00 -> id 0x123, dlc 2, AA BB
//   C8 ... -> id bits 31 and 30 set, dlc 8; 0F ... -> dlc 8
//   CAN FD: 3F 00 00 01 23 + 64 bytes -> id 0x123, flags 1, len 64
//   CAN FD: 29 ... -> len 12; 83 00 00 01 23 ... -> classic, id 0x80000123,
//     len 3, flags 0
//
// What a converter can send, and so what tells a record from bytes cut at
// the wrong place: an identifier within range for its kind (at most 0x7FF
// standard, 0x1FFFFFFF extended), no bit-rate switch without the CAN FD
// bit, no remote CAN FD frame, on the classic path no CAN FD frame, and not
// a header of zero bytes alone: a standard data frame 0 with no data cannot
// be told from the zeros that pad every record, so it is never taken for one.
//   00 E0 00 01 23 ... -> does not fit (identifier beyond 29 bits)
//   20 00 00 01 23 ... on the classic path -> does not fit
//   00 00 00 00 00 ... -> does not fit; 02 00 00 00 00 (frame 0, 2 bytes) fits
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/records.h"

namespace taverlin {

constexpr size_t kFormatRecordSize = 13;
constexpr size_t kFormatFdRecordSize = 69;

constexpr size_t kFormatHeaderSize = 5;  // information byte and identifier

// `header` holds kFormatHeaderSize bytes.
bool FormatHeaderFits(const uint8_t* header, bool fd_path);

// True when the data bytes past the frame's length are 0, as a converter
// pads its records; bytes cut at the wrong place rarely are. Not a check of
// what may be received, only a sign of where records begin.
bool PaddedWithZeros(const uint8_t* record, bool fd_path);

// Appends the frame of a whole record whose header fits, with `timestamp`.
void AppendFormatFrame(const uint8_t* record, uint64_t timestamp, std::vector<ReceiveRecord>& out);
void AppendFormatFrame(const uint8_t* record, uint64_t timestamp, std::vector<FdReceiveRecord>& out);

}  // namespace taverlin
