// The frame information byte that FormatConversion carries in both
// directions and Transparent on receive:
//   bit 7 extended frame (id bit 31), bit 6 remote frame (id bit 30),
//   bit 5 CAN FD frame, bit 4 bit-rate switch, bits 0-3 the DLC code.
//   classic id 0x80000123, dlc 3          -> 0x83
//   CAN FD id 0x7FF, len 20, bit-rate switch -> 0x3B
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace taverlin {

constexpr uint8_t kInfoExtended = 0x80;
constexpr uint8_t kInfoRemote = 0x40;
constexpr uint8_t kInfoFd = 0x20;
constexpr uint8_t kInfoBitRateSwitch = 0x10;
constexpr uint8_t kInfoCode = 0x0F;

// Bits 7 and 6 from the identifier's extended and remote bits.
uint8_t InfoIdBits(uint32_t id);
// A classic frame: the low four bits of dlc as the code.
uint8_t InfoByte(const CanFrame& frame);
// A CAN FD frame: bit 5 always set, bit 4 from flags bit 0, the code of len.
uint8_t FdInfoByte(const CanFdFrame& frame);
// Either kind, for code that serves both.
inline uint8_t InfoByte(const CanFdFrame& frame) { return FdInfoByte(frame); }

}  // namespace taverlin
