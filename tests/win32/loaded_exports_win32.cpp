// TAVERLIN.dll as an application loads it, by name, each export by its name.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "support/export_table.h"

namespace taverlin::test {

namespace {

// Looks up one export and stores its address in `function`. `Function` is deduced from the table
// slot passed in, so that slot's declared type must match the export's real signature; the cast
// accepts any.
template <typename Function>
bool Find(HMODULE dll, const char* name, Function& function, std::string& why_not) {
    // Going through void* keeps compilers from warning about a cast between unlike function types.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    if (function == nullptr) why_not = std::string("TAVERLIN.dll has no ") + name;
    return function != nullptr;
}

}  // namespace

bool LoadedExports(ExportTable& table, std::string& why_not) {
    // Loaded once and kept for the program's life, as a CAN tool keeps its driver.
    static const HMODULE dll = LoadLibraryW(L"TAVERLIN.dll");
    if (dll == nullptr) {
        why_not = "TAVERLIN.dll does not load";
        return false;
    }
    return Find(dll, "VELA_OpenDevice", table.open_device, why_not) &&
           Find(dll, "VELA_CloseDevice", table.close_device, why_not) &&
           Find(dll, "VELA_GetDeviceInf", table.get_device_inf, why_not) &&
           Find(dll, "VELA_InitCAN", table.init_can, why_not) &&
           Find(dll, "VELA_StartCAN", table.start_can, why_not) &&
           Find(dll, "VELA_ResetCAN", table.reset_can, why_not) &&
           Find(dll, "VELA_ClearBuffer", table.clear_buffer, why_not) &&
           Find(dll, "VELA_ReadChannelErrInfo", table.read_channel_err_info, why_not) &&
           Find(dll, "VELA_ReadChannelStatus", table.read_channel_status, why_not) &&
           Find(dll, "VELA_Transmit", table.transmit, why_not) && Find(dll, "VELA_Receive", table.receive, why_not) &&
           Find(dll, "VELA_TransmitFD", table.transmit_fd, why_not) &&
           Find(dll, "VELA_ReceiveFD", table.receive_fd, why_not) &&
           Find(dll, "GetIProperty", table.get_i_property, why_not) &&
           Find(dll, "ReleaseIProperty", table.release_i_property, why_not) &&
           Find(dll, "VELA_GetReceiveNum", table.get_receive_num, why_not) &&
           Find(dll, "VELA_GetReference", table.get_reference, why_not) &&
           Find(dll, "VELA_SetReference", table.set_reference, why_not) &&
           Find(dll, "VELA_ReadChannelCounters", table.read_channel_counters, why_not) &&
           Find(dll, "VELA_ReadChannelCountersEx", table.read_channel_counters_ex, why_not);
}

}  // namespace taverlin::test
