// The exports without a serial line: argument checks, the fixed records and
// the configuration entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "taverlin.h"

namespace {

// Device type the calls below accept; type 45 stands for one they refuse.
constexpr uint32_t kType = 44;
// The type fills the upper 16 bits and the device index the byte at bit 8, so this value is
// 0x002C0500. The lowest byte stays free for the channel.
constexpr uint32_t kDevice5 = (kType << 16) | (5 << 8);

TEST(Exports, HandleChecksRejectEveryBadHandle) {
    const uint32_t bad_handles[] = {
        0,                               // no handle
        (45u << 16) | (5 << 8),          // another device type
        (kType << 16) | 0x01000000u | (5 << 8),  // a high bit beside the type
        (kType << 16) | (32 << 8),       // index 32
        (kType << 16) | (255 << 8),      // index 255
    };
    TAVERLIN_DeviceInfo info;
    TAVERLIN_ChannelErrorInfo error;
    TAVERLIN_ChannelStatus status;
    TAVERLIN_ChannelCounters counters;
    TAVERLIN_ChannelCountersEx counters_ex{};
    counters_ex.size = sizeof counters_ex;
    TAVERLIN_TransmitRecord transmit{};
    TAVERLIN_ReceiveRecord receive{};
    TAVERLIN_FdTransmitRecord fd_transmit{};
    TAVERLIN_FdReceiveRecord fd_receive{};
    for (uint32_t handle : bad_handles) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(VELA_CloseDevice(handle), 0u);
        EXPECT_EQ(VELA_GetDeviceInf(handle, &info), 0u);
        EXPECT_EQ(VELA_InitCAN(handle, 0, nullptr), 0u);
        EXPECT_EQ(VELA_StartCAN(handle), 0u);
        EXPECT_EQ(VELA_ResetCAN(handle), 0u);
        EXPECT_EQ(VELA_ClearBuffer(handle), 0u);
        EXPECT_EQ(VELA_ReadChannelErrInfo(handle, &error), 0u);
        EXPECT_EQ(VELA_ReadChannelStatus(handle, &status), 0u);
        EXPECT_EQ(VELA_ReadChannelCounters(handle, &counters), 0u);
        EXPECT_EQ(VELA_ReadChannelCountersEx(handle, &counters_ex), 0u);
        EXPECT_EQ(VELA_Transmit(handle, &transmit, 1), 0u);
        EXPECT_EQ(VELA_Receive(handle, &receive, 1, 0), 0u);
        EXPECT_EQ(VELA_TransmitFD(handle, &fd_transmit, 1), 0u);
        EXPECT_EQ(VELA_ReceiveFD(handle, &fd_receive, 1, 0), 0u);
        EXPECT_EQ(VELA_GetReceiveNum(handle, 0), 0u);
    }
}

// The two buffers start with different fill bytes. A byte the call leaves unwritten would stay
// 0xFF in one and 0x55 in the other, and the comparison of the whole buffers would fail.
TEST(Exports, DeviceInfoIsFixedWhateverTheState) {
    std::vector<uint8_t> first(sizeof(TAVERLIN_DeviceInfo), 0xFF);
    std::vector<uint8_t> second(sizeof(TAVERLIN_DeviceInfo), 0x55);
    ASSERT_EQ(VELA_GetDeviceInf(kDevice5, reinterpret_cast<TAVERLIN_DeviceInfo*>(first.data())), 1u);
    // 31 is the highest index accepted, the neighbour of the refused 32.
    ASSERT_EQ(VELA_GetDeviceInf((kType << 16) | (31 << 8), reinterpret_cast<TAVERLIN_DeviceInfo*>(second.data())),
              1u);
    EXPECT_EQ(first, second);
    const uint8_t head[] = {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(first.data(), head, sizeof head));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&first[11])), "1234567890");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&first[31])), "TAVERLIN");
    // The first text takes offsets 11 to 20 and the second 31 to 38. Reading them as C strings
    // stops at the first NUL, so these loops check that the rest of each field is zero as well.
    for (size_t at = 21; at < 31; ++at) EXPECT_EQ(first[at], 0) << at;
    for (size_t at = 39; at < 80; ++at) EXPECT_EQ(first[at], 0) << at;
    EXPECT_EQ(VELA_GetDeviceInf(kDevice5, nullptr), 0u);
}

TEST(Exports, ErrorAndStatusRecordsAreZeroed) {
    // The array sizes have to match the sizes of the two records. The 0xFF fill makes any byte the
    // call does not clear show up.
    uint8_t error[8];
    uint8_t status[12];
    std::memset(error, 0xFF, sizeof error);
    std::memset(status, 0xFF, sizeof status);
    EXPECT_EQ(VELA_ReadChannelErrInfo(kDevice5, reinterpret_cast<TAVERLIN_ChannelErrorInfo*>(error)), 1u);
    EXPECT_EQ(VELA_ReadChannelStatus(kDevice5, reinterpret_cast<TAVERLIN_ChannelStatus*>(status)), 1u);
    for (uint8_t byte : error) EXPECT_EQ(byte, 0);
    for (uint8_t byte : status) EXPECT_EQ(byte, 0);
    EXPECT_EQ(VELA_ReadChannelErrInfo(kDevice5, nullptr), 0u);
    EXPECT_EQ(VELA_ReadChannelStatus(kDevice5, nullptr), 0u);
}

// A null configuration is accepted. The result is the stored handle with the channel in its lowest
// byte, so for a stored 0 it is the channel alone.
TEST(Exports, InitCanSetsOnlyTheChannelByte) {
    // Device 6 was never opened: its stored handle is 0.
    EXPECT_EQ(VELA_InitCAN((kType << 16) | (6 << 8), 0, nullptr), 0u);
    // The channel is cut to eight bits: 0x1FF gives 0xFF, and bit 8 does not spill into the index.
    EXPECT_EQ(VELA_InitCAN((kType << 16) | (6 << 8), 0x1FF, nullptr), 0xFFu);
    // Back to 0, so the 0xFF of the call before has not stuck to the stored handle.
    EXPECT_EQ(VELA_InitCAN((kType << 16) | (6 << 8), 0, nullptr), 0u);
}

// Neither the reference type 7 nor the null pointer matters to the result.
TEST(Exports, GetReferenceChecksOnlyTypeAndIndex) {
    EXPECT_EQ(VELA_GetReference(kType, 5, 0, 7, nullptr), 1u);
    EXPECT_EQ(VELA_GetReference(kType, 40, 0, 7, nullptr), 0u);
    EXPECT_EQ(VELA_GetReference(45, 5, 0, 7, nullptr), 0u);
}

TEST(Exports, PropertyInterfaceIsAbsent) {
    EXPECT_EQ(GetIProperty(kDevice5), nullptr);
#if !defined(_WIN32)
    // On Windows this name exists only in the DLL's export table.
    EXPECT_EQ(ReleaseIProperty(nullptr), 0u);
#endif
}

// For reference type 2 the bytes are the configuration text itself, for type 1 the path of a file.
// With null_record set, a null pointer is passed in place of the record.
struct ReferenceRow {
    const char* what;
    uint32_t device_type;
    uint32_t device_index;
    uint32_t reference_type;
    std::string bytes;
    bool null_record;
    uint32_t result;
};

TEST(Exports, SetReferenceLoadsTextAndRefusesTheRest) {
    const std::string full = "[UART]\r\nbaud=9600\r\n[CAN]\r\ntype=0\r\n[FORWARD]\r\nmode=3\r\n";
    // The explicit count of 27 keeps the NUL and what follows it in the string. Reading ends at
    // that NUL, so just [UART] is seen and the load is refused, while in the next row all sections
    // come before it.
    const ReferenceRow rows[] = {
        {"text with all three sections", kType, 7, 2, full, false, 1},
        {"text ends at a NUL", kType, 7, 2, std::string("[UART]\r\n\0[CAN]\r\n[FORWARD]\r\n", 27), false, 0},
        {"text before the NUL is whole", kType, 7, 2, full + std::string(1, '\0') + "junk", false, 1},
        {"reference type 3", kType, 7, 3, full, false, 0},
        {"reference type 1 without a record", kType, 7, 1, "", true, 0},
        {"reference type 2 without a record", kType, 7, 2, "", true, 0},
        {"a file that does not exist", kType, 7, 1, "/nonexistent/taverlin.ini", false, 0},
        {"device index 32", kType, 32, 2, full, false, 0},
        {"device type 45", 45, 7, 2, full, false, 0},
    };
    for (const ReferenceRow& row : rows) {
        SCOPED_TRACE(row.what);
        TAVERLIN_ReferenceData reference{};
        reference.length = static_cast<uint32_t>(row.bytes.size());
        reference.bytes = row.bytes.data();
        EXPECT_EQ(VELA_SetReference(row.device_type, row.device_index, 0, row.reference_type,
                                    row.null_record ? nullptr : &reference),
                  row.result);
    }
    // Value initialisation leaves the byte pointer null, so the length of 10 has nothing behind
    // it.
    TAVERLIN_ReferenceData no_bytes{};
    no_bytes.length = 10;
    EXPECT_EQ(VELA_SetReference(kType, 7, 0, 2, &no_bytes), 0u) << "a length without bytes";
}

}  // namespace
