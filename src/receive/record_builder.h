// The pieces every receive decoder builds its records from.
//   ConfiguredInfoByte: CAN/format 1, CAN/type 1, CAN/brs_flag 1 -> B8;
//                       CAN/format 0, CAN/type 0                 -> 08
//   IdentifierFromBytes: 01 23, 2 bytes -> 0x123; E0 00 01 23 -> 0xE0000123
//                        (never masked); more than 4 bytes read as 4
//   FrameFromInfo:   info C3, identifier 0x123 -> id 0xC0000123, dlc 3;
//                    code 9-15 -> dlc 8; info with bit 5 (CAN FD) set ->
//                    false, the record stays zero
//   FdFrameFromInfo: info BF, identifier 0x123 -> id 0x80000123, len 64,
//                    flags 1 (bit 6 is not carried); bit 5 clear, info C3 ->
//                    a classic frame: id 0xC0000123, len 3, flags 0
//   RoundFdLength:   available 7 -> 7, 10 -> 12, 14 -> 12, 63 -> 48, 70 -> 64
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/info_byte.h"
#include "frame/records.h"
#include "config/converter_config.h"

namespace taverlin {

// The frame information byte that stands in where the stream carries none.
uint8_t ConfiguredInfoByte(const ConverterConfig& config);

// Up to 4 bytes, most significant first; 0 bytes give 0.
uint32_t IdentifierFromBytes(const uint8_t* bytes, size_t count);

// Set the identifier and length of a zero-filled record from an information
// byte. The CAN FD path carries classic frames too; the classic path cannot
// carry a CAN FD frame: FrameFromInfo then leaves the record zero and
// returns false.
bool FrameFromInfo(uint8_t info, uint32_t identifier, ReceiveRecord& record);
bool FdFrameFromInfo(uint8_t info, uint32_t identifier, FdReceiveRecord& record);

// The CAN FD length of a frame made of `available` bytes: a valid CAN FD
// length, at most 64, which for 9 to 11 bytes exceeds what is available.
uint8_t RoundFdLength(size_t available);
// The classic length of a frame made of `available` bytes: at most 8.
inline uint8_t ClassicStreamLength(size_t available) { return static_cast<uint8_t>(available < 8 ? available : 8); }

// Lets one decoder body serve both paths: what differs between a classic
// and a CAN FD record.
template <typename Record>
struct RecordKind;

template <>
struct RecordKind<ReceiveRecord> {
    static constexpr size_t kMaxData = 8;
    static bool FromInfo(uint8_t info, uint32_t identifier, ReceiveRecord& record) {
        return FrameFromInfo(info, identifier, record);
    }
    static uint8_t& Length(ReceiveRecord& record) { return record.frame.dlc; }
    // The length of a frame made of `available` bytes.
    static uint8_t StreamLength(uint8_t /*info*/, size_t available) { return ClassicStreamLength(available); }
};

template <>
struct RecordKind<FdReceiveRecord> {
    static constexpr size_t kMaxData = 64;
    static bool FromInfo(uint8_t info, uint32_t identifier, FdReceiveRecord& record) {
        return FdFrameFromInfo(info, identifier, record);
    }
    static uint8_t& Length(FdReceiveRecord& record) { return record.frame.len; }
    // A classic frame on the CAN FD bus carries at most 8 bytes.
    static uint8_t StreamLength(uint8_t info, size_t available) {
        return (info & kInfoFd) ? RoundFdLength(available) : ClassicStreamLength(available);
    }
};

}  // namespace taverlin
