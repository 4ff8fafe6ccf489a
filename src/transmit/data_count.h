// How many data bytes of a frame the encoders send.
//   classic: dlc 3 -> 3, dlc 8 -> 8, dlc 12 -> 8 (the record holds 8 bytes)
//   CAN FD:  the effective length, len 10 -> 12, len 13 -> 12, len 100 -> 64
#pragma once

#include <cstddef>

#include "frame/records.h"
#include "frame/fd_length.h"

namespace taverlin {

inline size_t DataCount(const CanFrame& frame) {
    constexpr size_t kCapacity = sizeof(CanFrame::data);
    return frame.dlc < kCapacity ? frame.dlc : kCapacity;
}

inline size_t DataCount(const CanFdFrame& frame) { return FdEffectiveLength(frame.len); }

}  // namespace taverlin
