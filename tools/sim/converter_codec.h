// The converter's side of the serial line: the bytes it takes from the UART
// become frames on the bus (FromLine), and frames from the bus become the
// bytes it sends on the UART (ToLine), by its conversion mode FORWARD/mode.
//
// FromLine, one burst of line bytes in:
//   1 Transparent        the bytes are data; id CAN/can_id (extended when
//                        CAN/format bit 0), classic when CAN/type is 0, else
//                        CAN FD with CAN/brs_flag; cut into frames of 8 (64)
//                        bytes, the last CAN FD frame padded to a valid length
//                        CAN/can_id 0x123: 11 22 33 -> 123#112233
//   2 TransparentWithId  FORWARD/can_id_len bytes (4 and above count as 4) at
//                        FORWARD/can_id_offset (behind the data when the offset
//                        reaches past it) are the id, the rest is data
//                        len 2, offset 1: 11 01 23 22 33 -> 123#112233
//                        (len 0: the id is CAN/can_id)
//   3 FormatConversion   records back to back, 13 bytes (information byte
//                        bit 5 clear) or 69 bytes (set): information byte,
//                        4 id bytes, data; the length comes from the DLC code
//                        03 00 00 01 23 11 22 33 00 00 00 00 00 -> 123#112233
//                        0C 00 00 01 23 <8 bytes>               -> 123#<8 bytes>_C
//   4 Modbus             an RTU message (address, payload, CRC low byte first);
//                        a bad CRC drops it; the payload goes out in segment
//                        frames with id = address: one frame with header 00, or
//                        headers 81, A2, A3, ..., Cn (counters from 1, modulo 32)
//                        carrying 7 bytes each (CAN FD: the largest valid length
//                        that fits, never padded)
//                        01 03 00 00 00 01 84 0A -> 001#000300000001
//   other modes          no frames
//
// ToLine, one frame from the bus in:
//   1 Transparent        [information byte when FORWARD/can_info_enable], 2 id
//                        bytes (4 for an extended frame), data; without the
//                        information byte the reader takes the id width from
//                        its own CAN/format, so the frame's format must match
//                        123#AABB -> 01 23 AA BB
//   2 TransparentWithId  data with the id bytes inserted as FromLine reads them
//   3 FormatConversion   the 13- or 69-byte record; on a CAN FD bus (CAN/type
//                        not 0) a classic frame too gets 69 bytes
//   4 Modbus             a whole frame (header 00-7F) gives address, payload,
//                        CRC at once; segments collect in ModbusAssembly and
//                        the last one gives the whole message; a segment out of
//                        order, or of type 3, drops the pending message
//   other modes          nothing
// Remote frames carry no data bytes in any mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bus_frame.h"
#include "config/converter_config.h"

namespace taverlin::sim {

using tools::BusFrame;

// A Modbus message whose segments are arriving from the bus. Classic and
// CAN FD segments are collected apart: keep one of these for each.
struct ModbusAssembly {
    bool active = false;
    uint32_t id = 0;              // the whole id word every segment must carry
    uint8_t counter = 0;          // the counter of the last accepted segment
    std::vector<uint8_t> message; // address and the payload so far
};

std::vector<BusFrame> FromLine(const uint8_t* bytes, size_t count, const ConverterConfig& config);
std::vector<uint8_t> ToLine(const BusFrame& frame, const ConverterConfig& config, ModbusAssembly& assembly);

}  // namespace taverlin::sim
