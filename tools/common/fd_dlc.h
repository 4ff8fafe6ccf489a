// CAN FD lengths on the bus: a frame carries 0-8, 12, 16, 20, 24, 32, 48 or
// 64 data bytes, named by a 4-bit DLC code.
//   FdLengthOfCode: 0-8 -> 0-8, 9 -> 12, 10 -> 16, ..., 15 -> 64 (low 4 bits)
//   FdCodeOfLength: the smallest code that carries the bytes:
//                   7 -> 7, 9 -> 9 (12 bytes), 13 -> 10 (16), 33 -> 14 (48), 64+ -> 15
//   FdPaddedLength: 9 -> 12, 13 -> 16, 48 -> 48
#pragma once

#include <cstddef>
#include <cstdint>

namespace taverlin::tools {

constexpr uint8_t kFdLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

constexpr uint8_t FdLengthOfCode(uint8_t code) { return kFdLengths[code & 0x0F]; }

constexpr uint8_t FdCodeOfLength(size_t length) {
    uint8_t code = 0;
    while (code < 15 && kFdLengths[code] < length) ++code;
    return code;
}

constexpr uint8_t FdPaddedLength(size_t length) { return FdLengthOfCode(FdCodeOfLength(length)); }

constexpr bool IsFdLength(size_t length) { return length <= 64 && FdPaddedLength(length) == length; }

}  // namespace taverlin::tools
