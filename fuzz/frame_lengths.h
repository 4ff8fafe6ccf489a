// How many data bytes a transmitted frame carries, worked out independently
// of the library's length tables.
//   classic: dlc, at most the 8 bytes a record holds
//   CAN FD:  len 0-8 as it is, 9-11 up to 12, otherwise down to the largest
//            valid CAN FD length (12 16 20 24 32 48 64) not above it
#pragma once

#include <cstddef>
#include <cstdint>

namespace taverlin::fuzz {

inline size_t ClassicDataCount(uint8_t dlc) { return dlc < 8 ? dlc : 8; }

inline size_t FdDataCount(uint8_t len) {
    if (len <= 8) return len;
    if (len < 12) return 12;
    size_t count = 12;
    for (size_t valid : {16, 20, 24, 32, 48, 64}) {
        if (len >= valid) count = valid;
    }
    return count;
}

}  // namespace taverlin::fuzz
