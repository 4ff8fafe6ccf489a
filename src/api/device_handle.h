// The 32-bit device handle: device type in bits 16-31, device index (the COM
// port number) in bits 8-15, channel index in bits 0-7. A device handle is
// the handle of its channel 0.
#pragma once

#include <cstdint>

namespace taverlin {

constexpr uint32_t kDeviceCount = 32;

constexpr uint32_t MakeDeviceHandle(uint32_t device_type, uint32_t device_index, uint32_t channel) {
    return (device_type << 16) | ((device_index & 0xFF) << 8) | (channel & 0xFF);
}
constexpr uint32_t HandleDeviceType(uint32_t handle) { return handle >> 16; }
constexpr uint32_t HandleDeviceIndex(uint32_t handle) { return (handle >> 8) & 0xFF; }
constexpr uint8_t HandleChannel(uint32_t handle) { return static_cast<uint8_t>(handle & 0xFF); }

// The device types this library serves; every check compares whole values.
bool IsSupportedDeviceType(uint32_t device_type);

}  // namespace taverlin
