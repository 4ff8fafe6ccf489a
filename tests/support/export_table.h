// The library's exports as a table of pointers, so that one test can drive
// the library linked into the test program or a DLL loaded at run time.
#pragma once

#include <string>

#include "taverlin.h"

namespace taverlin::test {

struct ExportTable {
    uint32_t(TAVERLIN_CALL* open_device)(uint32_t, uint32_t, uint32_t);
    uint32_t(TAVERLIN_CALL* close_device)(uint32_t);
    uint32_t(TAVERLIN_CALL* get_device_inf)(uint32_t, TAVERLIN_DeviceInfo*);
    uint32_t(TAVERLIN_CALL* init_can)(uint32_t, uint32_t, const void*);
    uint32_t(TAVERLIN_CALL* start_can)(uint32_t);
    uint32_t(TAVERLIN_CALL* reset_can)(uint32_t);
    uint32_t(TAVERLIN_CALL* clear_buffer)(uint32_t);
    uint32_t(TAVERLIN_CALL* read_channel_err_info)(uint32_t, TAVERLIN_ChannelErrorInfo*);
    uint32_t(TAVERLIN_CALL* read_channel_status)(uint32_t, TAVERLIN_ChannelStatus*);
    uint32_t(TAVERLIN_CALL* transmit)(uint32_t, const TAVERLIN_TransmitRecord*, uint32_t);
    uint32_t(TAVERLIN_CALL* receive)(uint32_t, TAVERLIN_ReceiveRecord*, uint32_t, int32_t);
    uint32_t(TAVERLIN_CALL* transmit_fd)(uint32_t, const TAVERLIN_FdTransmitRecord*, uint32_t);
    uint32_t(TAVERLIN_CALL* receive_fd)(uint32_t, TAVERLIN_FdReceiveRecord*, uint32_t, int32_t);
    void*(TAVERLIN_CALL* get_i_property)(uint32_t);
    uint32_t(TAVERLIN_CALL* release_i_property)(void*);
    uint32_t(TAVERLIN_CALL* get_receive_num)(uint32_t, uint8_t);
    uint32_t(TAVERLIN_CALL* get_reference)(uint32_t, uint32_t, uint32_t, uint32_t, void*);
    uint32_t(TAVERLIN_CALL* set_reference)(uint32_t, uint32_t, uint32_t, uint32_t, const TAVERLIN_ReferenceData*);
    uint32_t(TAVERLIN_CALL* read_channel_counters)(uint32_t, TAVERLIN_ChannelCounters*);
    uint32_t(TAVERLIN_CALL* read_channel_counters_ex)(uint32_t, TAVERLIN_ChannelCountersEx*);
};

// The exports of the library as an application loads it: the DLL on
// Windows, the linked library elsewhere. False with a reason when the DLL
// cannot be loaded or lacks an export.
bool LoadedExports(ExportTable& table, std::string& why_not);

}  // namespace taverlin::test
