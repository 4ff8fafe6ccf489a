// One frame as it travels on the CAN bus, classic or CAN FD, in the shape the
// tools pass around: the identifier word with the library's flag bits, the
// data length in bytes and up to 64 data bytes.
#pragma once

#include <cstdint>

namespace taverlin::tools {

constexpr uint32_t kIdExtended = 0x80000000u;  // 29-bit identifier
constexpr uint32_t kIdRemote = 0x40000000u;    // remote frame (classic only)
constexpr uint32_t kStandardIdMask = 0x7FFu;
constexpr uint32_t kExtendedIdMask = 0x1FFFFFFFu;
constexpr uint8_t kFlagBitRateSwitch = 0x01;   // CAN FD data phase at the switched rate

struct BusFrame {
    uint32_t id = 0;        // identifier in bits 0-28, kIdExtended, kIdRemote
    uint8_t len = 0;        // data bytes: 0-8 classic, a valid CAN FD length 0-64
    uint8_t len8_dlc = 0;   // classic only: a DLC code 9-15 sent with len 8, else 0
    uint8_t flags = 0;      // CAN FD only: kFlagBitRateSwitch
    bool fd = false;
    uint8_t data[64] = {};  // bytes from len on are zero
};

inline bool IsExtended(const BusFrame& frame) { return (frame.id & kIdExtended) != 0; }
inline bool IsRemote(const BusFrame& frame) { return (frame.id & kIdRemote) != 0; }
inline uint32_t Identifier(const BusFrame& frame) {
    return frame.id & (IsExtended(frame) ? kExtendedIdMask : kStandardIdMask);
}

bool operator==(const BusFrame& a, const BusFrame& b);
inline bool operator!=(const BusFrame& a, const BusFrame& b) { return !(a == b); }

}  // namespace taverlin::tools
