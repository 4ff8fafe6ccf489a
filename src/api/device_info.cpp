/*
 * Zeroes the whole device record and then writes constants over it, so the reserved bytes and the
 * unused tail of each string stay zero and no device is consulted.
 */
#include "api/device_info.h"

#include <cstring>

namespace taverlin {

void FillDeviceInfo(DeviceInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.hardware_version = 0x0100;
    info.firmware_version = 0x0100;
    info.driver_version = 0x0100;
    info.interface_version = 0x0100;
    info.irq_number = 0;
    info.channel_count = 1;
    static const char kSerialNumber[] = "1234567890";
    static const char kHardwareType[] = "TAVERLIN";
    std::memcpy(info.serial_number, kSerialNumber, sizeof kSerialNumber);
    std::memcpy(info.hardware_type, kHardwareType, sizeof kHardwareType);
}

}  // namespace taverlin
