#include "api/device_table.h"

#include "api/device_handle.h"
#include "channel/device_channel.h"

namespace taverlin {

namespace {

constexpr uint32_t kSupportedDeviceType = 44;

}  // namespace

bool IsSupportedDeviceType(uint32_t device_type) { return device_type == kSupportedDeviceType; }

DeviceChannel* GetDeviceChannel(uint32_t device_index) {
    if (device_index >= kDeviceCount) return nullptr;
    // Built by the first call on whichever thread comes first, exactly once
    // (the language guarantees it for a local static); destroyed at unload.
    static DeviceChannel channels[kDeviceCount];
    return &channels[device_index];
}

DeviceChannel* ChannelOfHandle(uint32_t handle) {
    if (handle == 0 || !IsSupportedDeviceType(HandleDeviceType(handle))) return nullptr;
    return GetDeviceChannel(HandleDeviceIndex(handle));
}

DeviceChannel* ChannelOfDevice(uint32_t device_type, uint32_t device_index) {
    if (!IsSupportedDeviceType(device_type)) return nullptr;
    return GetDeviceChannel(device_index);
}

}  // namespace taverlin
