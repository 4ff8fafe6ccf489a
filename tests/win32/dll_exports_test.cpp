// TAVERLIN.dll loaded as an application would: by name and by ordinal.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "taverlin.h"

namespace {

// GetProcAddress gives a generic function pointer; going through void*
// states that the real type is known.
template <typename Function>
Function As(FARPROC address) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

const char* const kExportsByOrdinal[] = {
    "VELA_OpenDevice",   "VELA_CloseDevice",  "VELA_GetDeviceInf",       "VELA_InitCAN",
    "VELA_StartCAN",     "VELA_ResetCAN",     "VELA_ClearBuffer",        "VELA_ReadChannelErrInfo",
    "VELA_ReadChannelStatus", "VELA_Transmit", "VELA_Receive",           "VELA_TransmitFD",
    "VELA_ReceiveFD",    "GetIProperty",      "ReleaseIProperty",        "VELA_GetReceiveNum",
    "VELA_GetReference", "VELA_SetReference",
};

TEST(Dll, OrdinalsNamesAndOneFunctionUnderTwoNames) {
    const HMODULE dll = LoadLibraryW(L"TAVERLIN.dll");
    ASSERT_NE(dll, nullptr) << "error " << GetLastError();
    for (WORD ordinal = 1; ordinal <= 18; ++ordinal) {
        const char* name = kExportsByOrdinal[ordinal - 1];
        const FARPROC by_name = GetProcAddress(dll, name);
        EXPECT_NE(by_name, nullptr) << name;
        EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)), by_name) << name << " @" << ordinal;
    }
    EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(19)), nullptr);
    EXPECT_EQ(GetProcAddress(dll, "GetIProperty"), GetProcAddress(dll, "ReleaseIProperty"));

    using GetDeviceInf = uint32_t(__stdcall*)(uint32_t, TAVERLIN_DeviceInfo*);
    const auto get_info = As<GetDeviceInf>(GetProcAddress(dll, MAKEINTRESOURCEA(3)));
    ASSERT_NE(get_info, nullptr);
    TAVERLIN_DeviceInfo info{};
    EXPECT_EQ(get_info((44u << 16) | (2u << 8), &info), 1u);
    EXPECT_STREQ(info.hardware_type, "TAVERLIN");
    using ReleaseProperty = uint32_t(__stdcall*)(void*);
    const auto release = As<ReleaseProperty>(GetProcAddress(dll, "ReleaseIProperty"));
    ASSERT_NE(release, nullptr);
    EXPECT_EQ(release(nullptr), 0u);
    FreeLibrary(dll);
}

}  // namespace
