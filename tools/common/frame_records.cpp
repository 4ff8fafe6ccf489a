/*
 * Translates between BusFrame and the library's classic and CAN FD records. Outgoing records start
 * zeroed; incoming lengths are capped so that no copy runs past the data, and identifier bits the
 * tools do not use are masked off.
 */
#include "common/frame_records.h"

#include <algorithm>
#include <cstring>

namespace taverlin::tools {
namespace {

constexpr uint8_t kClassicMaxData = 8;
constexpr uint8_t kFdMaxData = 64;

}  // namespace

TAVERLIN_TransmitRecord ToTransmitRecord(const BusFrame& frame) {
    TAVERLIN_TransmitRecord record{};
    record.frame.id = frame.id;
    // The record has one field for both: 8 bytes with len8_dlc 14 go out as dlc 14, 2 bytes as dlc
    // 2.
    record.frame.dlc = frame.len8_dlc > kClassicMaxData ? frame.len8_dlc : frame.len;
    std::memcpy(record.frame.data, frame.data, kClassicMaxData);
    return record;
}

TAVERLIN_FdTransmitRecord ToFdTransmitRecord(const BusFrame& frame) {
    TAVERLIN_FdTransmitRecord record{};
    record.frame.id = frame.id;
    record.frame.len = frame.len;
    record.frame.flags = frame.fd ? static_cast<uint8_t>(frame.flags & kFlagBitRateSwitch) : 0;
    std::memcpy(record.frame.data, frame.data, kFdMaxData);
    return record;
}

BusFrame FromCanFrame(const TAVERLIN_CanFrame& frame) {
    BusFrame bus;
    bus.id = frame.id & (kIdExtended | kIdRemote | kExtendedIdMask);
    bus.len = std::min(frame.dlc, kClassicMaxData);
    // Undoes that: dlc 14 gives len 8 with len8_dlc 14.
    if (frame.dlc > kClassicMaxData) bus.len8_dlc = std::min<uint8_t>(frame.dlc, 15);
    // A remote frame's data stays zero, as leftover bytes would make equal frames compare unequal.
    if (!IsRemote(bus)) std::memcpy(bus.data, frame.data, bus.len);
    return bus;
}

BusFrame FromCanFdFrame(const TAVERLIN_CanFdFrame& frame) {
    // No CAN FD frame is a remote frame: on a CAN FD bus the bit marks a
    // classic one.
    if (frame.id & kIdRemote) {
        BusFrame bus;
        bus.id = frame.id & (kIdExtended | kIdRemote | kExtendedIdMask);
        bus.len = std::min(frame.len, kClassicMaxData);
        return bus;
    }
    BusFrame bus;
    bus.fd = true;
    bus.id = frame.id & (kIdExtended | kExtendedIdMask);
    bus.len = std::min(frame.len, kFdMaxData);
    bus.flags = frame.flags & kFlagBitRateSwitch;
    std::memcpy(bus.data, frame.data, bus.len);
    return bus;
}

}  // namespace taverlin::tools
