// One frame -> the UART bytes from which the converter, in the same
// FORWARD/mode, builds that frame. Classic frame id 0x123, dlc 3, 11 22 33:
//   1 Transparent                        11 22 33
//   2 TransparentWithId, len 2, offset 0 01 23 11 22 33
//                        len 4, offset 1 11 00 00 01 23 22 33
//                        len 9, offset 10 11 22 33 00 00 01 23 (len counts as 4)
//   3 FormatConversion                   03 00 00 01 23 11 22 33 00 00 00 00 00
//     (CAN FD: FdInfoByte of frame/info_byte.h, 4 id bytes, 64 data bytes = 69 bytes)
//   4 Modbus                             see modbus_encoder.h
//   other modes                          false, nothing appended
// Only FORWARD/mode, can_id_len and can_id_offset are read. A classic dlc
// above 8 sends at most the record's 8 bytes (FormatConversion keeps its low
// four bits in the information byte); a CAN FD len is sent as its effective
// length.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/records.h"
#include "config/converter_config.h"
#include "transmit/segment_list.h"

namespace taverlin {

// Empty `out`, then append the frame's byte string. An empty string with
// true means nothing is to be written; false means the frame cannot be sent.
bool EncodeFrame(const TransmitRecord& record, const ConverterConfig& config,
                 SegmentList<TransmitRecord>& segments, std::vector<uint8_t>& out);
bool EncodeFdFrame(const FdTransmitRecord& record, const ConverterConfig& config,
                   SegmentList<FdTransmitRecord>& segments, std::vector<uint8_t>& out);

}  // namespace taverlin
