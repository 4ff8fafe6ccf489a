// The 32 device channels, one per COM port number, created together by the
// first call that needs them and destroyed when the library is unloaded.
#pragma once

#include <cstdint>

namespace taverlin {

class DeviceChannel;

// The channel of `device_index`, or nullptr for an index of 32 or more. The
// first call creates the whole table (safely when several threads race).
DeviceChannel* GetDeviceChannel(uint32_t device_index);

// The channel addressed by a handle: nullptr for the handle 0, an
// unsupported device type or an index of 32 or more.
DeviceChannel* ChannelOfHandle(uint32_t handle);

// The channel addressed by a separate device type and index.
DeviceChannel* ChannelOfDevice(uint32_t device_type, uint32_t device_index);

}  // namespace taverlin
