// Bus frames of the tools to and from the library's records.
//   123#1122 -> CanFrame id 0x123, dlc 2, data 11 22
//   123#1122334455667788_E -> dlc 14 (the classic DLC code), data 11..88
//   123#R3 -> id 0x40000123 (remote), dlc 3
//   123##1AABB -> CanFdFrame id 0x123, len 2, flags 1
//   a classic frame sent as CAN FD -> len = its length, flags 0
//   a received CanFrame with dlc 9-15 -> len 8 with that DLC code
#pragma once

#include "taverlin.h"
#include "common/bus_frame.h"

namespace taverlin::tools {

TAVERLIN_TransmitRecord ToTransmitRecord(const BusFrame& frame);
TAVERLIN_FdTransmitRecord ToFdTransmitRecord(const BusFrame& frame);
BusFrame FromCanFrame(const TAVERLIN_CanFrame& frame);
BusFrame FromCanFdFrame(const TAVERLIN_CanFdFrame& frame);

}  // namespace taverlin::tools
