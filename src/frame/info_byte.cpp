/*
 * Packs a frame's identifier flags, kind and length code into one byte by combining bit fields
 * that do not overlap.
 */
#include "frame/info_byte.h"

#include "frame/fd_length.h"

namespace taverlin {

uint8_t InfoIdBits(uint32_t id) {
    return static_cast<uint8_t>(((id & TAVERLIN_ID_EXTENDED) != 0 ? kInfoExtended : 0) |
                                ((id & TAVERLIN_ID_REMOTE) != 0 ? kInfoRemote : 0));
}

// The mask keeps a dlc above 15 out of the flag bits: 0x13 counts as 3.
uint8_t InfoByte(const CanFrame& frame) { return static_cast<uint8_t>(InfoIdBits(frame.id) | (frame.dlc & kInfoCode)); }

uint8_t FdInfoByte(const CanFdFrame& frame) {
    return static_cast<uint8_t>(InfoIdBits(frame.id) | kInfoFd | ((frame.flags & TAVERLIN_FD_BRS) ? kInfoBitRateSwitch : 0) |
                                FdLengthToCode(frame.len));
}

}  // namespace taverlin
