// Here the test program links the library it tests.
#include "support/export_table.h"

namespace taverlin::test {

bool LoadedExports(ExportTable& table, std::string& /*why_not*/) {
    table = {VELA_OpenDevice,        VELA_CloseDevice,  VELA_GetDeviceInf, VELA_InitCAN,
             VELA_StartCAN,          VELA_ResetCAN,     VELA_ClearBuffer,  VELA_ReadChannelErrInfo,
             VELA_ReadChannelStatus, VELA_Transmit,     VELA_Receive,      VELA_TransmitFD,
             VELA_ReceiveFD,         GetIProperty,      ReleaseIProperty,  VELA_GetReceiveNum,
             VELA_GetReference,      VELA_SetReference, VELA_ReadChannelCounters,
             VELA_ReadChannelCountersEx};
    return true;
}

}  // namespace taverlin::test
