#include "api/device_table.h"

#include <memory>

#include "api/device_handle.h"
#include "channel/device_channel.h"
#include "platform/library_unload.h"
#include "receive/receive_clock.h"

namespace taverlin {

namespace {

constexpr uint32_t kSupportedDeviceType = 44;

// The 32 channels and the one timestamp base they all stamp from, taken
// once as the table is made, so the same burst on two ports gets the same
// stamps.
struct DeviceTable {
    DeviceTable() {
        for (auto& channel : channels) channel = std::make_unique<DeviceChannel>(clock);
    }

    ReceiveClock clock;
    std::unique_ptr<DeviceChannel> channels[kDeviceCount];
};

DeviceTable* table_for_unload = nullptr;

void DestroyTable() {
    // The unload may run on a worker that drops the last reference to the
    // library as its last act, and runs under the loader lock: no waiting
    // for any worker here. None can run the library's code any more.
    for (auto& channel : table_for_unload->channels) channel->AbandonWorker();
    delete table_for_unload;
    table_for_unload = nullptr;
}

DeviceTable* MakeTable() {
    auto* table = new DeviceTable;
    table_for_unload = table;
    platform::RunAtLibraryUnload(&DestroyTable);
    return table;
}

}  // namespace

bool IsSupportedDeviceType(uint32_t device_type) { return device_type == kSupportedDeviceType; }

DeviceChannel* GetDeviceChannel(uint32_t device_index) {
    if (device_index >= kDeviceCount) return nullptr;
    // Made by the first call on whichever thread comes first, exactly once
    // (the language guarantees it for a local static; a failed attempt is
    // tried again by the next call). It is never destroyed at process exit:
    // a thread still blocked in a receive then would wake on freed queues,
    // and the system reclaims it all anyway.
    static DeviceTable* const table = MakeTable();
    return table->channels[device_index].get();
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
