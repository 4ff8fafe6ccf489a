// Modbus RTU from CAN frames. data[0] of every frame is a segment header that
// never reaches the UART; the payload is data[1 .. count-1] (count: dlc, at
// most 8, or the effective CAN FD length); the address is the low byte of id.
//   header 0x00-0x7F  whole message:  address, payload, CRC written at once
//   header 0x80-0x9F  first segment:  restarts the list, nothing written
//   header 0xA0-0xBF  middle segment: appended to the list, nothing written
//   header 0xC0-0xDF  last segment:   address, every payload in the list and
//                                     its own, CRC; the list is emptied
//   header 0xE0-0xFF  rejected
// A middle or last segment must follow a non-empty list with the same 32-bit
// id and the next counter (header bits 0-4, modulo 32).
//   id 0x01, dlc 6, 00 03 00 00 00 01 -> 01 03 00 00 00 01 84 0A
//   id 0x05, 80 10 00 01 00 02 04 00, then C1 0A 01 02
//     -> (nothing), then 05 10 00 01 00 02 04 00 0A 01 02 87 00
// A rejected frame (whole message with count below 3, invalid type, a
// segment that fails the check, a segment that would make the message longer
// than the 256 bytes of a Modbus RTU message) returns false, appends nothing
// and leaves the list unchanged.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/records.h"
#include "transmit/segment_list.h"

namespace taverlin {

// `out` must be empty. True with `out` empty: the frame was kept as a
// segment. True with bytes: `out` holds one Modbus RTU frame.
bool EncodeModbus(const TransmitRecord& record, SegmentList<TransmitRecord>& segments,
                  std::vector<uint8_t>& out);
bool EncodeModbusFd(const FdTransmitRecord& record, SegmentList<FdTransmitRecord>& segments,
                    std::vector<uint8_t>& out);

}  // namespace taverlin
