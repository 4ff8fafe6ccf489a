// The Modbus decoders: the whole chunk is one RTU message (address,
// payload, CRC-16/MODBUS low byte first). A chunk shorter than 4 bytes or
// with a wrong CRC is rejected (false, nothing appended). Otherwise the
// payload is cut into segment frames whose identifier is the address
// (bit 31 from CAN/format), whose data byte 0 is the segment header and
// whose data bytes 1 and on carry the payload; all segments share one
// timestamp.
//
// Segment header: 00 for a message in one segment; otherwise bit 7 set,
// type in bits 5-6 (0 first, 1 middle, 2 last), counter (index + 1) mod 32
// in bits 0-4.
//   01 03 00 00 00 01 84 0A -> id 0x01, dlc 6, data 00 03 00 00 00 01
//   8 payload bytes  -> 81 + 7 bytes (dlc 8), C2 + 1 byte (dlc 2)
//   15 payload bytes -> headers 81 A2 C3, dlc 8 8 2
//   5120-byte chunk  -> 731 segments, the last with header DB
// CAN FD segments carry up to 63 payload bytes in a valid CAN FD length:
//   9 payload bytes  -> len 12, header 00, the 9 bytes and 2 zero bytes
//   64 payload bytes -> len 64 (header 81, 63 bytes), len 2 (C2, 1 byte)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/records.h"
#include "config/converter_config.h"
#include "receive/receive_clock.h"

namespace taverlin {

bool DecodeModbusMessage(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                         const ReceiveClock& clock, std::vector<ReceiveRecord>& out);
bool DecodeModbusFdMessage(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                           const ReceiveClock& clock, std::vector<FdReceiveRecord>& out);

}  // namespace taverlin
