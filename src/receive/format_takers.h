// Frame takers of the FormatConversion stream: records of a fixed size, 13
// bytes on the classic path, 69 on the CAN FD path, cut back to back from
// the start of the chunk. Given the bytes from the current position, each
// declines (returns 0) when fewer than one record remain, or appends one
// zero-filled, timestamped record and returns the record size.
//
//   information byte, identifier (4 bytes, most significant first, never
//   masked), data (8 or 64 bytes; the length is always 8 or 64)
//   02 00 00 01 23 AA BB 00 00 00 00 00 00 -> id 0x123, dlc 8, AA BB 00 ...
//   C0 ... -> id bits 31 and 30 set; 00 E0 00 01 23 ... -> id 0xE0000123
//   20 ... (CAN FD bit on the classic path) -> id 0, dlc 8
//   CAN FD: 3F 00 00 01 23 + 64 bytes -> id 0x123, flags 1, len 64
//   CAN FD: 0F ... (CAN FD bit clear) -> id 0, flags 0, len 64
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/records.h"
#include "receive/receive_clock.h"

namespace taverlin {

size_t TakeFormatFrame(const uint8_t* bytes, size_t count, const ReceiveClock& clock,
                       std::vector<ReceiveRecord>& out);
size_t TakeFormatFdFrame(const uint8_t* bytes, size_t count, const ReceiveClock& clock,
                         std::vector<FdReceiveRecord>& out);

}  // namespace taverlin
