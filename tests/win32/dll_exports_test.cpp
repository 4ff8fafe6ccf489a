// TAVERLIN.dll loaded as an application would: by name and by ordinal.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
    "VELA_GetReference", "VELA_SetReference", "VELA_ReadChannelCounters",
    "VELA_ReadChannelCountersEx",
};

TEST(Dll, OrdinalsNamesAndOneFunctionUnderTwoNames) {
    const HMODULE dll = LoadLibraryW(L"TAVERLIN.dll");
    ASSERT_NE(dll, nullptr) << "error " << GetLastError();
    for (WORD ordinal = 1; ordinal <= 20; ++ordinal) {
        const char* name = kExportsByOrdinal[ordinal - 1];
        const FARPROC by_name = GetProcAddress(dll, name);
        EXPECT_NE(by_name, nullptr) << name;
        EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)), by_name) << name << " @" << ordinal;
    }
    EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(21)), nullptr);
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

// Every export called through a pointer of its own stdcall type, by
// ordinal: a wrong argument size or convention would unbalance the stack,
// which the volatile sentinel around the calls would show (or crash).
TEST(Dll, EveryExportCallsThroughItsStdcallType) {
    const HMODULE dll = LoadLibraryW(L"TAVERLIN.dll");
    ASSERT_NE(dll, nullptr);
    const auto at = [&](WORD ordinal) { return GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)); };
    volatile uint32_t sentinel = 0x5A5AA5A5u;
    const uint32_t none = 0;  // handle 0: every handle export refuses it
    const uint32_t device = (44u << 16) | (9u << 8);
    TAVERLIN_DeviceInfo info{};
    TAVERLIN_ChannelErrorInfo error{};
    TAVERLIN_ChannelStatus status{};
    TAVERLIN_TransmitRecord transmit{};
    TAVERLIN_ReceiveRecord receive{};
    TAVERLIN_FdTransmitRecord fd_transmit{};
    TAVERLIN_FdReceiveRecord fd_receive{};
    const char text[] = "[UART]\r\n[CAN]\r\n[FORWARD]\r\n";
    TAVERLIN_ReferenceData reference{};
    reference.length = sizeof text - 1;
    reference.bytes = text;

    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, uint32_t, uint32_t)>(at(1))(45, 9, 0), 0u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t)>(at(2))(none), 0u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, TAVERLIN_DeviceInfo*)>(at(3))(device, &info), 1u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, uint32_t, const void*)>(at(4))(device, 0, nullptr), 0u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t)>(at(5))(none), 0u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t)>(at(6))(device), 1u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t)>(at(7))(device), 1u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, TAVERLIN_ChannelErrorInfo*)>(at(8))(device, &error), 1u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, TAVERLIN_ChannelStatus*)>(at(9))(device, &status), 1u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, const TAVERLIN_TransmitRecord*, uint32_t)>(at(10))(device, &transmit, 1),
              0u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, TAVERLIN_ReceiveRecord*, uint32_t, int32_t)>(at(11))(device, &receive, 1, 0),
              0u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, const TAVERLIN_FdTransmitRecord*, uint32_t)>(at(12))(device, &fd_transmit,
                                                                                                      1),
              0u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, TAVERLIN_FdReceiveRecord*, uint32_t, int32_t)>(at(13))(device, &fd_receive,
                                                                                                        1, 0),
              0u);
    EXPECT_EQ(As<void*(__stdcall*)(uint32_t)>(at(14))(device), nullptr);
    EXPECT_EQ(As<uint32_t(__stdcall*)(void*)>(at(15))(nullptr), 0u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, uint8_t)>(at(16))(device, 1), 0u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, void*)>(at(17))(44, 9, 0, 7, nullptr), 1u);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, const TAVERLIN_ReferenceData*)>(at(18))(
                  44, 9, 0, 2, &reference),
              1u);
    TAVERLIN_ChannelCounters counters{};
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, TAVERLIN_ChannelCounters*)>(at(19))(device, &counters), 1u);
    TAVERLIN_ChannelCountersEx counters_ex{};
    counters_ex.size = sizeof counters_ex;
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, TAVERLIN_ChannelCountersEx*)>(at(20))(device, &counters_ex), 1u);
    EXPECT_EQ(sentinel, 0x5A5AA5A5u);
    FreeLibrary(dll);
}

// A program built against the first release passes a 48-byte record to
// ordinal 19; one built against a header older or newer than this library
// passes its own size to ordinal 20. Neither gets a byte written past it.
TEST(Dll, CounterRecordsAreWrittenWithinTheirSize) {
    const HMODULE dll = LoadLibraryW(L"TAVERLIN.dll");
    ASSERT_NE(dll, nullptr);
    const uint32_t device = (44u << 16) | (9u << 8);
    constexpr uint8_t kCanary = 0xA5;
    struct Row {
        WORD ordinal;
        uint32_t size;  // set in the record's first bytes for ordinal 20
        size_t written_to;  // bytes up to here are counters (all 0: the device never started)
        size_t untouched_from;
    };
    const Row rows[] = {
        {19, 0, 48, 48},
        {20, 80, 80, 80},
        {20, 60, 56, 56},
        {20, 8, 8, 8},
        {20, 96, 80, 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        std::vector<uint8_t> buffer(112, kCanary);
        const size_t from = row.ordinal == 20 ? 4 : 0;
        if (row.ordinal == 20) std::memcpy(buffer.data(), &row.size, sizeof row.size);
        using Read = uint32_t(__stdcall*)(uint32_t, void*);
        const auto read = As<Read>(GetProcAddress(dll, MAKEINTRESOURCEA(row.ordinal)));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read(device, buffer.data()), 1u);
        for (size_t at = from; at < row.written_to; ++at) EXPECT_EQ(buffer[at], 0) << "byte " << at;
        for (size_t at = row.untouched_from; at < buffer.size(); ++at)
            ASSERT_EQ(buffer[at], kCanary) << "byte " << at << " past the record";
        if (row.ordinal == 20) {
            uint32_t size = 0;
            std::memcpy(&size, buffer.data(), sizeof size);
            EXPECT_EQ(size, row.size);
        }
    }
    std::vector<uint8_t> short_record(16, kCanary);
    const uint32_t seven = 7;
    std::memcpy(short_record.data(), &seven, sizeof seven);
    EXPECT_EQ(As<uint32_t(__stdcall*)(uint32_t, void*)>(GetProcAddress(dll, MAKEINTRESOURCEA(20)))(device,
                                                                                                short_record.data()),
              0u);
    for (size_t at = 4; at < short_record.size(); ++at) EXPECT_EQ(short_record[at], kCanary) << at;
    FreeLibrary(dll);
}

}  // namespace
