// CAN FD data length <-> DLC code.
//   FdLengthToCode: 0-8 -> 0-8, 9-15 -> 9, 16-19 -> 10, 20-23 -> 11, 24-31 -> 12,
//                   32-47 -> 13, 48-63 -> 14, 64-255 -> 15
//   FdCodeToLength: 0-8 -> 0-8, 9 -> 12, 10 -> 16, 11 -> 20, 12 -> 24,
//                   13 -> 32, 14 -> 48, 15 -> 64 (only the low four bits count)
// A length between two valid CAN FD lengths falls to the one below, except
// 9 to 11, which rise to 12.
#pragma once

#include <cstdint>

namespace taverlin {

constexpr uint8_t FdLengthToCode(uint8_t length) {
    if (length <= 8) return length;
    if (length < 16) return 9;
    if (length < 20) return 10;
    if (length < 24) return 11;
    if (length < 32) return 12;
    if (length < 48) return 13;
    if (length < 64) return 14;
    return 15;
}

constexpr uint8_t FdCodeToLength(uint8_t code) {
    constexpr uint8_t kLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    return kLengths[code & 0x0F];
}

// The valid CAN FD length a frame of `length` bytes is sent or received with.
constexpr uint8_t FdEffectiveLength(uint8_t length) { return FdCodeToLength(FdLengthToCode(length)); }

}  // namespace taverlin
