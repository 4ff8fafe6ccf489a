// The payload of a PREFIX/BUS/frames message, and of a PREFIX/BUS/send one
// (send_source.h): a batch of one bus's frames in a compact binary layout,
// little-endian throughout.
//   header: version (u8, 1), bus name length (u8), bus name,
//           sequence number (u32; per bus from 0, one more per message),
//           frame count (u16)
//   frame:  stamp (u64, wall-clock microseconds since the Unix epoch),
//           identifier word (u32: bits 0-28 the identifier, bit 31
//           extended, bit 30 remote, bit 29 CAN FD),
//           flags (u8: bit 0 bit rate switch, bit 1 sent by a client of the
//           server, bits 4-7 a classic DLC code 9-15 sent with 8 bytes),
//           length (u8), the data bytes
//   01 04 'can0' 07000000 0100 | 40420F0000000000 23010000 00 02 AA BB
//     -> can0, message 7: at 1 s, id 0x123, 2 bytes AA BB
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/frame_channel.h"

namespace taverlin::mqtt {

constexpr uint8_t kBatchVersion = 1;
constexpr uint32_t kIdWordFd = 0x20000000u;
constexpr uint8_t kBatchFlagBitRateSwitch = 0x01;
constexpr uint8_t kBatchFlagSent = 0x02;
constexpr size_t kBatchHeaderBytes = 1 + 1 + 4 + 2;  // without the bus name
constexpr size_t kBatchFrameBytes = 8 + 4 + 1 + 1;   // without the data

struct FrameBatch {
    std::string bus;
    uint32_t sequence = 0;
    std::vector<tools::ReceivedFrame> frames;
};

// The bytes a frame takes in a batch.
inline size_t EncodedSize(const tools::ReceivedFrame& frame) { return kBatchFrameBytes + frame.frame.len; }

std::vector<uint8_t> EncodeBatch(const FrameBatch& batch);

// False with the reason in `error` for bytes that are not a whole batch of
// this version, or that hold a frame no bus carries (a length no DLC gives,
// a standard identifier above 7FF, a remote CAN FD frame, a flag of CAN FD
// on a classic frame or the reverse, an unused flag bit).
bool DecodeBatch(const uint8_t* bytes, size_t size, FrameBatch& batch, std::string& error);

}  // namespace taverlin::mqtt
