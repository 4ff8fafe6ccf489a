// Frame takers of the two transparent streams. Each is given the bytes from
// the current position to the end of the chunk. It either declines (returns
// 0 and appends nothing) or appends one zero-filled, timestamped record and
// returns the bytes it consumed. A frame holds at most 8 data bytes (CAN
// FD: 64, in a valid CAN FD length); the bytes after it start the next one.
//
// Transparent: [information byte, when FORWARD/can_info_enable]
//   identifier (2 bytes, 4 when the information byte says extended), data.
//   01 23 AA BB                 -> id 0x123, dlc 2, data AA BB
//   CAN/format 1: 00 00 01 23   -> id 0x80000123, dlc 0; 3 bytes -> nothing
//   info on: C0 00 00 01 23     -> id 0xC0000123 (extended, remote), dlc 0
//   01 23 + 10 bytes          -> len 12, data bytes 10 and 11 zero (CAN FD)
//   01 23 + 14 bytes          -> len 12, then a frame with id = the last 2
//                                bytes and len 0 (CAN FD)
//
// TransparentWithId: data with FORWARD/can_id_len identifier bytes (4 and
//   above count as 4) at FORWARD/can_id_offset; no information byte.
//   length 2, offset 2: 11 22 01 23 33 44 -> id 0x123, dlc 4, 11 22 33 44
//   length 0: 20 bytes -> frames of 8, 8 and 4 bytes, id 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/records.h"
#include "config/converter_config.h"
#include "receive/receive_clock.h"

namespace taverlin {

size_t TakeTransparentFrame(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                            const ReceiveClock& clock, std::vector<ReceiveRecord>& out);
size_t TakeTransparentFdFrame(const uint8_t* bytes, size_t count, const ConverterConfig& config,
                              const ReceiveClock& clock, std::vector<FdReceiveRecord>& out);

size_t TakeIdFrame(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                   std::vector<ReceiveRecord>& out);
size_t TakeIdFdFrame(const uint8_t* bytes, size_t count, const ConverterConfig& config, const ReceiveClock& clock,
                     std::vector<FdReceiveRecord>& out);

}  // namespace taverlin
