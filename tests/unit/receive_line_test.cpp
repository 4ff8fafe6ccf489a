// The receive path through a real line: settings loaded while the worker
// waits, bursts longer than one read, and the channel's counters.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "support/line_device_test.h"
#include "support/numbered_stream.h"
#include "support/received_frames.h"
#include "support/transmit_records.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::Hex;

struct Mode {
    int mode;
    int can_type;
};

class ReceiveLine : public test::LineDeviceTest {
protected:
    void Start(Mode mode) {
        ASSERT_EQ(test::LoadConfig(index_, test::LineConfig(mode.mode, mode.can_type, 2)), 1u);
        handle_ = VELA_OpenDevice(test::kDeviceType, index_, 0);
        ASSERT_NE(handle_, 0u);
        ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    }

    std::vector<CanFdFrame> ReceiveFd(size_t want, uint32_t wait_ms = 3000) {
        std::vector<CanFdFrame> frames;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        FdReceiveRecord record{};
        while (frames.size() < want && std::chrono::steady_clock::now() < deadline) {
            if (VELA_ReceiveFD(handle_, &record, 1, 100) == 1) frames.push_back(record.frame);
        }
        return frames;
    }

    TAVERLIN_ChannelCounters Counters() {
        TAVERLIN_ChannelCounters counters{};
        EXPECT_EQ(VELA_ReadChannelCounters(handle_, &counters), 1u);
        return counters;
    }
};

const Bytes kModbusReply = Hex("01 03 00 00 00 01 84 0A");
const Bytes kClassicRecord = Hex("02 00 00 01 23 AA BB 00 00 00 00 00 00");

Bytes FdRecord() {
    Bytes record = Hex("3B 00 00 07 FF");  // CAN FD, bit-rate switch, 20 bytes
    const Bytes data = test::Sequence(1, 64);
    record.insert(record.end(), data.begin(), data.end());
    return record;
}

struct SwitchRow {
    const char* name;
    Mode from;
    Mode to;
    Bytes line;
    bool fd;
    CanFrame classic;
    CanFdFrame fd_frame;
};

// The worker is already waiting in its read when the new settings load:
// the bytes that come next are decoded with them, whichever way the modes
// delimit their messages.
TEST_F(ReceiveLine, SettingsLoadedWhileTheWorkerWaitsDecodeTheNextBytes) {
    const CanFrame modbus = test::Frame(0x01, Hex("00 03 00 00 00 01"));
    const CanFrame record = test::Frame(0x123, Hex("AA BB"));
    const CanFdFrame fd = test::FdFrame(0x7FF, 1, test::Sequence(1, 20));
    const SwitchRow rows[] = {
        {"FormatConversion to Modbus", {3, 0}, {4, 0}, kModbusReply, false, modbus, {}},
        {"Modbus to FormatConversion", {4, 0}, {3, 0}, kClassicRecord, false, record, {}},
        {"Transparent to FormatConversion", {1, 0}, {3, 0}, kClassicRecord, false, record, {}},
        {"FormatConversion to Transparent", {3, 0}, {1, 0}, Hex("01 23 AA BB"), false, record, {}},
        {"FormatConversion classic to CAN FD", {3, 0}, {3, 1}, FdRecord(), true, {}, fd},
        {"FormatConversion CAN FD to classic", {3, 1}, {3, 0}, kClassicRecord, false, record, {}},
        {"Transparent classic to CAN FD", {1, 0}, {1, 1}, Hex("01 23 AA BB"), true, {},
         test::FdFrame(0x123, 1, Hex("AA BB"))},
    };
    for (const SwitchRow& row : rows) {
        SCOPED_TRACE(row.name);
        Start(row.from);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker waits in its read
        ASSERT_EQ(test::LoadConfig(index_, test::LineConfig(row.to.mode, row.to.can_type, 2)), 1u);
        ASSERT_TRUE(peer_->Write(row.line));
        if (row.fd) {
            EXPECT_EQ(ReceiveFd(1), std::vector<CanFdFrame>{row.fd_frame});
        } else {
            EXPECT_EQ(test::FramesOf(test::ReceiveClassic(handle_, 1)), std::vector<CanFrame>{row.classic});
        }
        EXPECT_EQ(VELA_CloseDevice(handle_), 1u);
        handle_ = 0;
    }
}

// 600 extended frames in one Transparent burst, far more than one read of
// the port holds: every frame whole, none cut at a read's end.
TEST_F(ReceiveLine, ATransparentBurstLongerThanAReadIsOneBurst) {
    ASSERT_EQ(test::LoadConfig(index_, test::LineConfig(1, 0, 20) + "[CAN]\r\nformat=1\r\n"), 1u);
    handle_ = VELA_OpenDevice(test::kDeviceType, index_, 0);
    ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    Bytes burst;
    for (uint32_t n = 0; n < 600; ++n) {
        const Bytes frame = {0x10, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 1, 2, 3, 4, 5, 6, 7, 8};
        burst.insert(burst.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(peer_->Write(burst));
    const std::vector<ReceiveRecord> records = test::ReceiveClassic(handle_, 601, 3000);
    ASSERT_EQ(records.size(), 600u);
    for (uint32_t n = 0; n < 600; ++n) {
        ASSERT_EQ(records[n].frame, test::Frame(0x90000000u | n, Hex("01 02 03 04 05 06 07 08"))) << n;
    }
}

// What the channel saw, as an application reads it: bytes each way,
// records, the bytes passed over to find a record, a hang-up.
TEST_F(ReceiveLine, CountersFollowTheLine) {
    Start({3, 0});
    // A converter that begins after a quiet line (of the 2 ms gap).
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const TAVERLIN_ChannelCounters fresh = Counters();
    EXPECT_EQ(fresh.bytes_read, 0u);
    EXPECT_EQ(fresh.line_lost, 0u);

    const Bytes stray = Hex("E0 11");  // no record begins with these
    ASSERT_TRUE(peer_->Write(test::Join({test::NumberedBurst(1, 4), stray, test::NumberedBurst(5, 4)})));
    ASSERT_EQ(test::ReceiveClassic(handle_, 8).size(), 8u);
    const TransmitRecord frame = test::ClassicRecord(0x123, 2, Hex("11 22"));
    ASSERT_EQ(VELA_Transmit(handle_, &frame, 1), 1u);
    const TAVERLIN_ChannelCounters counted = Counters();
    EXPECT_EQ(counted.bytes_read, 8 * test::kLineRecordSize + stray.size());
    EXPECT_EQ(counted.records_decoded, 8u);
    EXPECT_EQ(counted.bytes_given_up, stray.size());
    EXPECT_EQ(counted.bytes_written, test::kLineRecordSize);
    EXPECT_EQ(counted.frames_not_carried, 0u);
    EXPECT_EQ(counted.write_timeouts, 0u);

    // The same counts through the growing record, whole and cut short, and
    // through the first release's fixed one: none writes past its record.
    constexpr uint8_t kCanary = 0xA5;
    struct Read {
        const char* what;
        uint32_t size;      // 0: the fixed record of ordinal 19
        size_t written_to;  // bytes from 4 (0 for the fixed record) up to here written
    };
    const Read reads[] = {
        {"fixed record", 0, sizeof(TAVERLIN_ChannelCounters)},
        {"whole growing record", sizeof(TAVERLIN_ChannelCountersEx), sizeof(TAVERLIN_ChannelCountersEx)},
        {"record of the first fields", offsetof(TAVERLIN_ChannelCountersEx, boundary_changes) + 4,
         offsetof(TAVERLIN_ChannelCountersEx, boundary_changes)},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.what);
        std::vector<uint8_t> buffer(sizeof(TAVERLIN_ChannelCountersEx) + 8, kCanary);
        TAVERLIN_ChannelCounters fixed{};
        TAVERLIN_ChannelCountersEx grown{};
        if (read.size == 0) {
            ASSERT_EQ(VELA_ReadChannelCounters(handle_, reinterpret_cast<TAVERLIN_ChannelCounters*>(buffer.data())), 1u);
            std::memcpy(&fixed, buffer.data(), sizeof fixed);
            std::memcpy(&grown.bytes_read, &fixed, sizeof fixed);  // the seven fields in the same order
        } else {
            std::memcpy(buffer.data(), &read.size, sizeof read.size);
            ASSERT_EQ(VELA_ReadChannelCountersEx(handle_, reinterpret_cast<TAVERLIN_ChannelCountersEx*>(buffer.data())),
                      1u);
            std::memcpy(&grown, buffer.data(), read.written_to);
            EXPECT_EQ(grown.size, read.size);
            EXPECT_EQ(grown.reserved, 0u);
        }
        for (size_t at = read.written_to; at < buffer.size(); ++at)
            ASSERT_EQ(buffer[at], kCanary) << "byte " << at << " past the record was written";
        EXPECT_EQ(grown.bytes_read, counted.bytes_read);
        EXPECT_EQ(grown.bytes_written, counted.bytes_written);
        EXPECT_EQ(grown.records_decoded, counted.records_decoded);
        EXPECT_EQ(grown.bytes_given_up, counted.bytes_given_up);
        EXPECT_EQ(grown.line_lost, 0u);
        if (read.written_to == sizeof(TAVERLIN_ChannelCountersEx)) {
            // Whatever the stream made of the stray bytes, each new field was
            // written, with a value it can hold.
            EXPECT_LE(grown.wrong_record_size, 1u);
            EXPECT_EQ(grown.reserved2, 0u);
            EXPECT_LT(grown.boundary_changes, 0xA5A5A5A5A5A5A5A5u);
            EXPECT_LT(grown.undecided_boundaries, 0xA5A5A5A5A5A5A5A5u);
        }
    }
    TAVERLIN_ChannelCountersEx too_short{};
    too_short.size = 7;
    too_short.bytes_read = 99;
    EXPECT_EQ(VELA_ReadChannelCountersEx(handle_, &too_short), 0u);
    EXPECT_EQ(too_short.bytes_read, 99u);
    EXPECT_EQ(VELA_ReadChannelCountersEx(handle_, nullptr), 0u);
    TAVERLIN_ChannelCountersEx other_channel{};
    other_channel.size = sizeof other_channel;
    EXPECT_EQ(VELA_ReadChannelCountersEx(handle_ | 1, &other_channel), 0u);

#if !defined(_WIN32)
    // Under Wine the far end is a socat pair, which stays up when the peer
    // lets go of it.
    peer_->HangUp();
    for (int i = 0; i < 50 && Counters().line_lost == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Counters().line_lost, 1u);
#endif
}

}  // namespace
}  // namespace taverlin
