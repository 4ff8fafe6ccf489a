// The exported functions: argument checks, then one operation of the
// addressed device channel. They keep no state of their own.
#include <cstring>

#include "api/counters_record.h"
#include "api/device_handle.h"
#include "api/device_info.h"
#include "api/device_table.h"
#include "api/export_guard.h"
#include "channel/device_channel.h"
#include "taverlin.h"

using taverlin::ChannelOfDevice;
using taverlin::ChannelOfHandle;
using taverlin::DeviceChannel;
using taverlin::Guarded;
using taverlin::HandleChannel;

extern "C" {

// Addresses the device by separate type and index, since the caller has no handle yet. Type 44
// with index 3 is accepted, while index 32 finds no channel and gives 0.
uint32_t TAVERLIN_CALL VELA_OpenDevice(uint32_t device_type, uint32_t device_index, uint32_t) {
    // The channel lookup stays inside the guard because the first one builds the device table and
    // may run out of memory. That call then returns 0 and a later one tries again.
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfDevice(device_type, device_index);
        // The table constructs each channel from the shared clock alone, so the port number has to
        // be passed on here.
        return channel != nullptr ? channel->OpenDevice(device_index) : 0;
    });
}

// The channel byte plays no part: 0x2C0300 and 0x2C0305 both carry type 44 and index 3, and close
// the same device.
uint32_t TAVERLIN_CALL VELA_CloseDevice(uint32_t device_handle) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(device_handle);
        return channel != nullptr ? channel->CloseDevice() : 0;
    });
}

uint32_t TAVERLIN_CALL VELA_GetDeviceInf(uint32_t device_handle, TAVERLIN_DeviceInfo* info) {
    return Guarded([&]() -> uint32_t {
        // The lookup serves only to validate the handle. The channel itself is not used, so the
        // answer does not depend on the device's state.
        if (ChannelOfHandle(device_handle) == nullptr || info == nullptr) return 0;
        taverlin::FillDeviceInfo(*info);
        return 1;
    });
}

uint32_t TAVERLIN_CALL VELA_InitCAN(uint32_t device_handle, uint32_t channel_index, const void*) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(device_handle);
        // The cast keeps the low byte, so a channel_index of 0x101 is passed on as 1.
        return channel != nullptr ? channel->InitCAN(static_cast<uint8_t>(channel_index)) : 0;
    });
}

// The channel byte is not passed on, so a handle with any low byte starts the device it names.
uint32_t TAVERLIN_CALL VELA_StartCAN(uint32_t channel_handle) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(channel_handle);
        return channel != nullptr ? channel->StartCAN() : 0;
    });
}

uint32_t TAVERLIN_CALL VELA_ResetCAN(uint32_t channel_handle) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(channel_handle);
        return channel != nullptr ? channel->ResetCAN() : 0;
    });
}

uint32_t TAVERLIN_CALL VELA_ClearBuffer(uint32_t channel_handle) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(channel_handle);
        // The channel byte goes along here because the result depends on it, unlike start and
        // reset, which act on the whole device.
        return channel != nullptr ? channel->ClearBuffer(HandleChannel(channel_handle)) : 0;
    });
}

uint32_t TAVERLIN_CALL VELA_ReadChannelErrInfo(uint32_t channel_handle, TAVERLIN_ChannelErrorInfo* info) {
    return Guarded([&]() -> uint32_t {
        // Only device type and index are checked, so a handle whose channel byte is not 0 also
        // gets the zeroed record and 1.
        if (ChannelOfHandle(channel_handle) == nullptr || info == nullptr) return 0;
        std::memset(info, 0, sizeof *info);
        return 1;
    });
}

uint32_t TAVERLIN_CALL VELA_ReadChannelStatus(uint32_t channel_handle, TAVERLIN_ChannelStatus* status) {
    return Guarded([&]() -> uint32_t {
        if (ChannelOfHandle(channel_handle) == nullptr || status == nullptr) return 0;
        std::memset(status, 0, sizeof *status);
        return 1;
    });
}

namespace {

// The channel's counters for either record; false for a bad handle or record.
bool CountersOf(uint32_t channel_handle, const void* record, taverlin::ChannelCountersRecord& snapshot) {
    DeviceChannel* channel = ChannelOfHandle(channel_handle);
    return channel != nullptr && record != nullptr && channel->ReadCounters(HandleChannel(channel_handle), &snapshot);
}

}  // namespace

uint32_t TAVERLIN_CALL VELA_ReadChannelCounters(uint32_t channel_handle, TAVERLIN_ChannelCounters* counters) {
    return Guarded([&]() -> uint32_t {
        taverlin::ChannelCountersRecord snapshot{};
        if (!CountersOf(channel_handle, counters, snapshot)) return 0;
        *counters = taverlin::FixedCounters(snapshot);
        return 1;
    });
}

uint32_t TAVERLIN_CALL VELA_ReadChannelCountersEx(uint32_t channel_handle, TAVERLIN_ChannelCountersEx* counters) {
    return Guarded([&]() -> uint32_t {
        taverlin::ChannelCountersRecord snapshot{};
        if (!CountersOf(channel_handle, counters, snapshot)) return 0;
        return taverlin::CopyCounters(snapshot, counters) ? 1 : 0;
    });
}

uint32_t TAVERLIN_CALL VELA_Transmit(uint32_t channel_handle, const TAVERLIN_TransmitRecord* records,
                                     uint32_t count) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(channel_handle);
        // TransmitBatch must catch its own exceptions: one that reached Guarded would turn the
        // count of records already sent into 0.
        return channel != nullptr ? channel->TransmitBatch(HandleChannel(channel_handle), records, count) : 0;
    });
}

// Of the negative waits only -1 converts to 0xFFFFFFFF; -2, for example, becomes 4294967294.
uint32_t TAVERLIN_CALL VELA_Receive(uint32_t channel_handle, TAVERLIN_ReceiveRecord* records, uint32_t count,
                                    int32_t wait_ms) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(channel_handle);
        // -1 becomes the unlimited wait, as an unsigned millisecond count.
        return channel != nullptr
                   ? channel->Receive(HandleChannel(channel_handle), records, count, static_cast<uint32_t>(wait_ms))
                   : 0;
    });
}

uint32_t TAVERLIN_CALL VELA_TransmitFD(uint32_t channel_handle, const TAVERLIN_FdTransmitRecord* records,
                                       uint32_t count) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(channel_handle);
        // As with classic frames, the null array check and the partial count are left to the
        // channel.
        return channel != nullptr ? channel->TransmitFdBatch(HandleChannel(channel_handle), records, count) : 0;
    });
}

uint32_t TAVERLIN_CALL VELA_ReceiveFD(uint32_t channel_handle, TAVERLIN_FdReceiveRecord* records,
                                      uint32_t count, int32_t wait_ms) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(channel_handle);
        return channel != nullptr
                   ? channel->ReceiveFD(HandleChannel(channel_handle), records, count, static_cast<uint32_t>(wait_ms))
                   : 0;
    });
}

// Needs no guard, as it neither looks up the handle nor allocates.
void* TAVERLIN_CALL GetIProperty(uint32_t) { return nullptr; }

#if !defined(_WIN32)
// On Windows the .def file exports GetIProperty under this name as well.
uint32_t TAVERLIN_CALL ReleaseIProperty(void*) { return 0; }
#endif

uint32_t TAVERLIN_CALL VELA_GetReceiveNum(uint32_t channel_handle, uint8_t frame_type) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfHandle(channel_handle);
        return channel != nullptr ? channel->GetReceiveNum(HandleChannel(channel_handle), frame_type) : 0;
    });
}

uint32_t TAVERLIN_CALL VELA_GetReference(uint32_t device_type, uint32_t device_index, uint32_t, uint32_t, void*) {
    return Guarded([&]() -> uint32_t {
        // A valid type and index create the device table if it does not exist yet, although
        // nothing of the channel is read.
        return ChannelOfDevice(device_type, device_index) != nullptr ? 1 : 0;
    });
}

uint32_t TAVERLIN_CALL VELA_SetReference(uint32_t device_type, uint32_t device_index, uint32_t,
                                         uint32_t reference_type, const TAVERLIN_ReferenceData* reference) {
    return Guarded([&]() -> uint32_t {
        DeviceChannel* channel = ChannelOfDevice(device_type, device_index);
        // Both the reference type and the pointer arrive unchecked, so SetReference has to
        // validate them. No handle is involved, which lets a configuration be loaded before the
        // device is opened.
        return channel != nullptr ? channel->SetReference(reference_type, reference) : 0;
    });
}

}  // extern "C"
