// The built shared library, loaded as an application would load it.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "taverlin.h"

namespace {

const char* const kExports[] = {
    "VELA_OpenDevice",   "VELA_CloseDevice",  "VELA_GetDeviceInf",       "VELA_InitCAN",
    "VELA_StartCAN",     "VELA_ResetCAN",     "VELA_ClearBuffer",        "VELA_ReadChannelErrInfo",
    "VELA_ReadChannelStatus", "VELA_Transmit", "VELA_Receive",           "VELA_TransmitFD",
    "VELA_ReceiveFD",    "GetIProperty",      "ReleaseIProperty",        "VELA_GetReceiveNum",
    "VELA_GetReference", "VELA_SetReference", "VELA_ReadChannelCounters",
    "VELA_ReadChannelCountersEx",
};

TEST(SharedLibrary, ExportsTheFunctionsThatWork) {
    // RTLD_NOW resolves undefined function references during the load, so a missing one fails the
    // assertion below instead of the first call that needs it.
    void* library = dlopen(TAVERLIN_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : kExports) EXPECT_NE(dlsym(library, name), nullptr) << name;
    // Looking up the listed names alone would miss a surplus export, so one name that must stay
    // hidden is tried too.
    EXPECT_EQ(dlsym(library, "FillDeviceInfo"), nullptr);
    using GetDeviceInf = uint32_t (*)(uint32_t, TAVERLIN_DeviceInfo*);
    const auto get_info = reinterpret_cast<GetDeviceInf>(dlsym(library, "VELA_GetDeviceInf"));
    ASSERT_NE(get_info, nullptr);
    TAVERLIN_DeviceInfo info{};
    // The handle is 0x2C0200, with 44 in the high half and 2 in bits 8 to 15. No device is opened
    // first, so the query must work without one.
    EXPECT_EQ(get_info((44u << 16) | (2u << 8), &info), 1u);
    EXPECT_STREQ(info.hardware_type, "TAVERLIN");
    dlclose(library);
}

}  // namespace
