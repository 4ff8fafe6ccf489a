// The bits one frame occupies on the CAN bus, from the start of frame to the
// end of the interframe space, without stuff bits (which depend on the data:
// the load is a lower bound by up to a fifth). A CAN FD frame with the
// bit-rate switch has the part from its ESI bit to its CRC at the data rate.
//   classic standard, 8 bytes       -> 111 nominal bits
//   classic extended, 8 bytes       -> 131 nominal
//   classic standard remote, len 3  -> 47 (a remote frame carries no data)
//   CAN FD standard, 64 bytes, BRS  -> 30 nominal, 549 at the data rate
#pragma once

#include <cstdint>

#include "common/bus_frame.h"

namespace taverlin::server::monitor {

struct BusBits {
    uint32_t nominal = 0;
    uint32_t data_phase = 0;  // at the data rate: bit-rate-switched CAN FD only
};

BusBits FrameBusBits(const tools::BusFrame& frame);

}  // namespace taverlin::server::monitor
