// The library end to end through its exports, with a real serial line whose
// far end the test plays as the converter: a pseudo-terminal on Linux, a
// linked COM port pair under Wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/line_device_test.h"
#include "support/line_peer.h"
#include "support/missing_port.h"
#include "support/numbered_stream.h"
#include "support/received_frames.h"
#include "support/transmit_records.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::Hex;
using Clock = std::chrono::steady_clock;

// Goes into the upper half of a handle, which is type << 16 | index << 8 | channel: 44 is 0x2C, so
// index 2 with channel 1 gives 0x002C0201.
constexpr uint32_t kType = 44;
// Quiet time passed to ReadBurst, well above the 2 ms default gap of Start(). The test that has to
// tell bursts 60 ms apart passes 15 instead.
constexpr uint32_t kQuietMs = 50;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// index_, handle_ and peer_ are inherited: the device under test, its handle and the far end of
// the line. Tests that open without Start() or close the device for good set handle_ themselves.
class DeviceLine : public test::LineDeviceTest {
protected:
    // Opens and starts the device in `mode`; the handle of channel 0.
    void Start(int mode, int can_type = 0, int gap_ms = 2) {
        // The configuration is loaded before StartCAN so that the new mode is in force when the
        // port starts. Table tests call Start() once per row on the same device without closing
        // it: opening again gives the same handle, and StartCAN reopens the port.
        ASSERT_EQ(test::LoadConfig(index_, test::LineConfig(mode, can_type, gap_ms)), 1u);
        handle_ = VELA_OpenDevice(kType, index_, 0);
        ASSERT_EQ(handle_, (kType << 16) | (index_ << 8));
        ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    }

    std::vector<ReceiveRecord> ReceiveClassic(uint32_t want, uint32_t wait_ms = 3000) {
        return test::ReceiveClassic(handle_, want, wait_ms);
    }
};

TEST_F(DeviceLine, OpenProbesThePortAndKeepsTheHandle) {
    const uint32_t expected = (kType << 16) | (index_ << 8);
    EXPECT_EQ(VELA_OpenDevice(kType, index_, 0), expected);
    EXPECT_EQ(VELA_OpenDevice(kType, index_, 0), expected);
    EXPECT_EQ(VELA_InitCAN(expected, 0, nullptr), expected);
    EXPECT_EQ(VELA_OpenDevice(kType, index_, 0), expected);
    handle_ = expected;

    const uint32_t channel_1 = VELA_InitCAN(expected, 1, nullptr);
    EXPECT_EQ(channel_1, expected | 1);
    TAVERLIN_TransmitRecord record = test::ClassicRecord(0x123, 1, Hex("11"));
    TAVERLIN_ReceiveRecord received{};
    // InitCAN hands out a handle for channel 1, yet sending, receiving, counting and clearing
    // through it all answer 0.
    EXPECT_EQ(VELA_Transmit(channel_1, &record, 1), 0u);
    EXPECT_EQ(VELA_Receive(channel_1, &received, 1, 0), 0u);
    EXPECT_EQ(VELA_GetReceiveNum(channel_1, 0), 0u);
    EXPECT_EQ(VELA_ClearBuffer(channel_1), 0u);
    EXPECT_EQ(VELA_StartCAN(channel_1), 1u) << "the channel byte is not checked by StartCAN";

    // Closing goes by device, so the handle of channel 1 closes what the handle of channel 0
    // opened.
    EXPECT_EQ(VELA_CloseDevice(channel_1), 1u);
    EXPECT_EQ(VELA_OpenDevice(kType, index_, 0), expected) << "the probe opens the device again";
}

TEST(DeviceOpen, AbsentPortGivesNoHandle) {
    ASSERT_TRUE(test::MakePortMissing(3));
    EXPECT_EQ(VELA_OpenDevice(kType, 3, 0), 0u);
    EXPECT_EQ(VELA_OpenDevice(kType, 32, 0), 0u);
    EXPECT_EQ(VELA_OpenDevice(45, 3, 0), 0u);
}

struct TransmitRow {
    const char* what;
    int mode;
    TransmitRecord record;
    Bytes line;
};

TEST_F(DeviceLine, EachModeWritesTheConverterBytes) {
    // IDs go out high byte first. TransparentWithId puts two ID bytes, 01 23, before the data.
    // FormatConversion writes 13 bytes: length 03, four ID bytes, and the data filled up to 8 with
    // zeros. Modbus takes ID 01 as the address, drops the leading 00 of the data and appends the
    // CRC 0x0A84 low byte first.
    const TransmitRow rows[] = {
        {"Transparent", 1, test::ClassicRecord(0x123, 3, Hex("11 22 33")), Hex("11 22 33")},
        {"TransparentWithId", 2, test::ClassicRecord(0x123, 3, Hex("11 22 33")), Hex("01 23 11 22 33")},
        {"FormatConversion", 3, test::ClassicRecord(0x123, 3, Hex("11 22 33")),
         Hex("03 00 00 01 23 11 22 33 00 00 00 00 00")},
        {"Modbus", 4, test::ClassicRecord(0x01, 6, Hex("00 03 00 00 00 01")), Hex("01 03 00 00 00 01 84 0A")},
    };
    for (const TransmitRow& row : rows) {
        SCOPED_TRACE(row.what);
        Start(row.mode);
        EXPECT_EQ(VELA_Transmit(handle_, &row.record, 1), 1u);
        EXPECT_EQ(peer_->ReadBurst(3000, kQuietMs), row.line);
    }
}

struct FdTransmitRow {
    const char* what;
    int mode;
    FdTransmitRecord record;
    Bytes line;
};

TEST_F(DeviceLine, EachModeWritesTheConverterBytesOfFdFrames) {
    const Bytes ten = test::Sequence(0x31, 10);
    // CAN FD has no length between 8 and 12, so 10 bytes travel as 12. The Modbus row has the same
    // data as its classic counterpart and gives the same line: the kind of frame does not alter
    // the message.
    const FdTransmitRow rows[] = {
        // The two bytes past len 10 are sent as the record holds them.
        {"Transparent, len 10 sent as 12", 1, test::FdRecord(0x123, 10, 1, ten),
         test::Join({ten, Hex("EE EE")})},
        {"TransparentWithId", 2, test::FdRecord(0x123, 3, 1, Hex("11 22 33")), Hex("01 23 11 22 33")},
        {"Modbus", 4, test::FdRecord(0x01, 6, 0, Hex("00 03 00 00 00 01")), Hex("01 03 00 00 00 01 84 0A")},
    };
    for (const FdTransmitRow& row : rows) {
        SCOPED_TRACE(row.what);
        Start(row.mode, 1);
        EXPECT_EQ(VELA_TransmitFD(handle_, &row.record, 1), 1u);
        EXPECT_EQ(peer_->ReadBurst(3000, kQuietMs), row.line);
    }
}

struct ReceiveRow {
    const char* what;
    int mode;
    Bytes line;
    std::vector<CanFrame> frames;
};

TEST_F(DeviceLine, EachModeTurnsBurstsIntoFrames) {
    // On receive even Transparent takes the first two bytes as an ID. Its 13 bytes split as 2 + 8,
    // then 2 + 1, since a classic frame holds at most 8 data bytes. Modbus strips the CRC and puts
    // a 00 in front of the data; with the CRC bytes swapped to 0A 84 the message yields no frame.
    const ReceiveRow rows[] = {
        {"Transparent", 1, Hex("01 23 AA BB"), {test::Frame(0x123, Hex("AA BB"))}},
        {"Transparent, more than 8 bytes", 1, Hex("01 23 01 02 03 04 05 06 07 08 02 34 09"),
         {test::Frame(0x123, Hex("01 02 03 04 05 06 07 08")), test::Frame(0x234, Hex("09"))}},
        {"TransparentWithId", 2, Hex("01 23 11 22 33"), {test::Frame(0x123, Hex("11 22 33"))}},
        {"FormatConversion", 3, Hex("02 00 00 01 23 AA BB 00 00 00 00 00 00"), {test::Frame(0x123, Hex("AA BB"))}},
        {"Modbus", 4, Hex("01 03 00 00 00 01 84 0A"), {test::Frame(0x01, Hex("00 03 00 00 00 01"))}},
        {"Modbus with a bad CRC is dropped", 4, Hex("01 03 00 00 00 01 0A 84"), {}},
    };
    for (const ReceiveRow& row : rows) {
        SCOPED_TRACE(row.what);
        Start(row.mode);
        ASSERT_TRUE(peer_->Write(row.line));
        std::vector<ReceiveRecord> records =
            ReceiveClassic(static_cast<uint32_t>(row.frames.size()), row.frames.empty() ? 300 : 3000);
        // One chunk is queued at once: anything more would be here by now.
        ReceiveRecord extra{};
        // Where no frame is expected nothing signals the drop, so this call waits 300 ms for one
        // that must not come.
        if (VELA_Receive(handle_, &extra, 1, row.frames.empty() ? 300 : 50) == 1) records.push_back(extra);
        EXPECT_EQ(test::FramesOf(records), row.frames);
    }
}

struct FdReceiveRow {
    const char* what;
    int mode;
    Bytes line;
    std::vector<CanFdFrame> frames;
};

TEST_F(DeviceLine, EachModeTurnsBurstsIntoFdFrames) {
    const Bytes ten = test::Sequence(0x31, 10);
    // Received data is filled up with zeros to the next CAN FD length, so 10 bytes become 12. In
    // the Modbus row 9 payload bytes plus the leading 00 make 10, which again become 12.
    const FdReceiveRow rows[] = {
        {"Transparent, 10 bytes become len 12", 1, test::Join({Hex("01 23"), ten}),
         {test::FdFrame(0x123, 1, test::Join({ten, Hex("00 00")}))}},
        {"TransparentWithId", 2, Hex("01 23 11 22 33"), {test::FdFrame(0x123, 1, Hex("11 22 33"))}},
        {"Modbus, 9 payload bytes in len 12", 4, test::WithCrc(Hex("07 01 02 03 04 05 06 07 08 09")),
         {test::FdFrame(0x07, 1, Hex("00 01 02 03 04 05 06 07 08 09 00 00"))}},
    };
    for (const FdReceiveRow& row : rows) {
        SCOPED_TRACE(row.what);
        Start(row.mode, 1);
        ASSERT_TRUE(peer_->Write(row.line));
        // One slot beyond the expected count lets a surplus frame that arrives with the others
        // show up in the comparison.
        std::vector<FdReceiveRecord> records(row.frames.size() + 1);
        uint32_t got = 0;
        const auto start = Clock::now();
        while (got < row.frames.size() && MsSince(start) < 3000) {
            // Frames may come over several calls, so each call writes behind those already taken
            // and asks only for the room left.
            got += VELA_ReceiveFD(handle_, records.data() + got, static_cast<uint32_t>(records.size()) - got, 200);
        }
        records.resize(got);
        EXPECT_EQ(test::FramesOf(records), row.frames);
    }
}

// A read chunk is what arrives until the line is silent for longer than
// the gap; Transparent decodes each chunk by itself, so the frame count
// shows where the chunks ended.
TEST_F(DeviceLine, ChunksAreFramedByTheGap) {
    Start(1, 0, 50);
    ASSERT_TRUE(peer_->Write(Hex("01 23 AA")));
    // 300 ms is well past the 50 ms gap. Were the two writes read as one chunk, 01 23 AA 02 34 BB
    // would decode as a single frame with the data AA 02 34 BB.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(peer_->Write(Hex("02 34 BB")));
    EXPECT_EQ(test::FramesOf(ReceiveClassic(2)),
              (std::vector<CanFrame>{test::Frame(0x123, Hex("AA")), test::Frame(0x234, Hex("BB"))}));

    // Pauses of 5 ms stay under the gap, so the three pieces form one chunk, 03 45 CC DD. The
    // receive below asks for two frames although one is due, which gives a second one the chance
    // to be seen.
    for (const Bytes& piece : {Hex("03 45"), Hex("CC"), Hex("DD")}) {
        ASSERT_TRUE(peer_->Write(piece));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(test::FramesOf(ReceiveClassic(2, 600)), (std::vector<CanFrame>{test::Frame(0x345, Hex("CC DD"))}));
}

TEST_F(DeviceLine, ReceiveWaitsAsLongAsAskedAndNoLonger) {
    Start(3);
    TAVERLIN_ReceiveRecord record{};
    auto start = Clock::now();
    EXPECT_EQ(VELA_Receive(handle_, &record, 1, 0), 0u);
    EXPECT_LT(MsSince(start), 50);
    start = Clock::now();
    EXPECT_EQ(VELA_Receive(handle_, &record, 1, 150), 0u);
    // The 20 ms below the requested 150 leave room for timer rounding; the wide upper bound allows
    // for a slow machine.
    EXPECT_GE(MsSince(start), 130);
    EXPECT_LT(MsSince(start), 2000);

    // Writes from a second thread, because the unlimited receive below blocks this one.
    std::thread converter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer_->Write(Hex("01 00 00 00 07 55 00 00 00 00 00 00 00"));
    });
    start = Clock::now();
    EXPECT_EQ(VELA_Receive(handle_, &record, 10, -1), 1u) << "a frame ends an unlimited wait";
    EXPECT_GE(MsSince(start), 80);
    converter.join();
    EXPECT_EQ(record.frame, test::Frame(0x07, Hex("55")));
}

TEST_F(DeviceLine, AReceiverWaitingBeforeTheOpenGetsTheFirstFrame) {
    const uint32_t handle = (kType << 16) | (index_ << 8);
    TAVERLIN_ReceiveRecord record{};
    auto start = Clock::now();
    EXPECT_EQ(VELA_Receive(handle, &record, 1, 150), 0u) << "nothing arrives on a closed device";
    EXPECT_GE(MsSince(start), 130);

    // 99 cannot come from a call that asks for one record, so it marks a result that was never
    // written.
    std::atomic<uint32_t> got{99};
    std::thread receiver([&] { got = VELA_Receive(handle, &record, 1, 10000); });
    // Gives the receiver time to be waiting before Start() opens the device. Without the pause the
    // receive could begin after the open, and the waiting case would not be covered.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Start(3);
    start = Clock::now();
    ASSERT_TRUE(peer_->Write(Hex("01 00 00 00 07 55 00 00 00 00 00 00 00")));
    receiver.join();
    EXPECT_EQ(got.load(), 1u);
    // Half of the receiver's own limit of 10000 ms, so one that sat out its wait is not taken for
    // one that was woken.
    EXPECT_LT(MsSince(start), 5000) << "the waiting receiver must see the queue the open made";
    EXPECT_EQ(record.frame, test::Frame(0x07, Hex("55")));
}

TEST_F(DeviceLine, TwoQueuesCountedAndClearedTogether) {
    Start(3, 1);
    // The low four bits of 3F are the CAN FD length code 15, which means 64 bytes; with the 5
    // bytes of length and ID a record is 69 bytes.
    Bytes fd_record = Hex("3F 00 00 01 23");
    fd_record.resize(69, 0xAB);
    ASSERT_TRUE(peer_->Write(test::Join({fd_record, fd_record, fd_record})));
    const auto start = Clock::now();
    while (VELA_GetReceiveNum(handle_, 1) < 3 && MsSince(start) < 3000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 1), 3u);
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 2), 3u) << "any type but 0 counts the CAN FD queue";
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 0), 0u);
    TAVERLIN_ReceiveRecord classic{};
    EXPECT_EQ(VELA_Receive(handle_, &classic, 1, 100), 0u) << "classic receive waits while FD frames queue";
    TAVERLIN_FdReceiveRecord fd[3];
    EXPECT_EQ(VELA_ReceiveFD(handle_, fd, 0, 0), 0u) << "count 0 takes nothing";
    EXPECT_EQ(VELA_ReceiveFD(handle_, fd, 1, 0), 1u);
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 1), 2u);
    // Two frames are still queued here, so the zero count that follows is the work of ClearBuffer.
    EXPECT_EQ(VELA_ClearBuffer(handle_), 1u);
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 1), 0u);
    EXPECT_EQ(VELA_ReceiveFD(handle_, fd, 3, 0), 0u);
}

TEST_F(DeviceLine, TimestampsKeepCountingAcrossCloseAndReopen) {
    Start(3);
    const Bytes burst = Hex("01 00 00 00 07 55 00 00 00 00 00 00 00");
    ASSERT_TRUE(peer_->Write(burst));
    const std::vector<ReceiveRecord> before = ReceiveClassic(1);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(VELA_CloseDevice(handle_), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Start(3);
    ASSERT_TRUE(peer_->Write(burst));
    const std::vector<ReceiveRecord> after = ReceiveClassic(1);
    ASSERT_EQ(after.size(), 1u);
    // Timestamps count microseconds: the 200 ms pause should add about 200000, and 150000 leaves
    // some slack.
    EXPECT_GE(after[0].timestamp, before[0].timestamp + 150000) << "the base was reset";
}

TEST_F(DeviceLine, StartOnAMissingPortFailsAndChangesNothing) {
    Start(3);
    ASSERT_TRUE(peer_->Write(Hex("01 00 00 00 07 55 00 00 00 00 00 00 00")));
    const auto start = Clock::now();
    while (VELA_GetReceiveNum(handle_, 0) == 0 && MsSince(start) < 3000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a reset the device holds no port, so StartCAN has to open it anew and meets the
    // missing one.
    ASSERT_EQ(VELA_ResetCAN(handle_), 1u);
    if (!test::MakePortMissing(index_)) GTEST_SKIP() << "this platform cannot take a port of a line pair away";
    EXPECT_EQ(VELA_StartCAN(handle_), 0u);
    // AbsentPortGivesNoHandle gets 0 from such a probe; here the device is already open, so its
    // handle comes back in spite of the failure.
    EXPECT_EQ(VELA_OpenDevice(kType, index_, 0), handle_) << "a failed probe keeps the handle";
}

// The far end takes nothing: once the buffers along the line are full a
// write cannot finish, fails after about a second, and the batch stops there.
TEST_F(DeviceLine, AWriteThatCannotFinishFailsAfterItsLimit) {
    Start(3, 1, 0);
    ASSERT_TRUE(peer_->HoldLine());
    // 4000 records of 69 bytes are 276000 bytes, meant to be more than the buffers along the line
    // can take.
    std::vector<FdTransmitRecord> records(4000, test::FdRecord(0x123, 64, 0, test::Sequence(0, 64)));
    const auto start = Clock::now();
    const uint32_t sent = VELA_TransmitFD(handle_, records.data(), static_cast<uint32_t>(records.size()));
    const long long took = MsSince(start);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, records.size());
    EXPECT_GE(took, 900);
    // If the batch went on after the failure, each further frame could cost another second, and
    // the total would pass this bound.
    EXPECT_LT(took, 10000);
    peer_->ResumeLine();
}

// Nobody reads while 40,000 frames arrive in bursts of 393 records: all
// are queued and come out in order.
TEST_F(DeviceLine, NothingIsLostWhileNobodyReads) {
    Start(3, 0, 2);
    constexpr uint32_t kFrames = 40000;
    constexpr uint32_t kPerBurst = 393;  // 5109 bytes, within one 5120-byte read
    // One more record would make 394 * 13 = 5122 bytes, too many for one read. The last burst is
    // shorter: 101 full ones carry 39693 frames and leave 307.
    Bytes burst;
    for (uint32_t sent = 0; sent < kFrames;) {
        burst.clear();
        for (uint32_t i = 0; i < kPerBurst && sent < kFrames; ++i, ++sent) {
            // Length 04, ID 0x123, then the running number high byte first as the data: frame 393
            // carries 00 00 01 89. Zeros fill up the 13 bytes.
            const Bytes record = {0x04, 0x00, 0x00, 0x01, 0x23, static_cast<uint8_t>(sent >> 24),
                                  static_cast<uint8_t>(sent >> 16), static_cast<uint8_t>(sent >> 8),
                                  static_cast<uint8_t>(sent), 0, 0, 0, 0};
            burst.insert(burst.end(), record.begin(), record.end());
        }
        ASSERT_TRUE(peer_->Write(burst));
        // The converter sends its next burst after the library has taken
        // this one, so the records pile up in the queue, not in the line.
        const auto start = Clock::now();
        while (VELA_GetReceiveNum(handle_, 0) < sent && MsSince(start) < 3000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Longer than the 2 ms gap, so that this burst's chunk ends before the next burst begins.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_EQ(VELA_GetReceiveNum(handle_, 0), kFrames);
    std::vector<ReceiveRecord> records(kFrames);
    ASSERT_EQ(VELA_Receive(handle_, records.data(), kFrames, 0), kFrames);
    for (uint32_t i = 0; i < kFrames; ++i) {
        // data[0] is widened first because a byte shifted by 24 as an int would overflow from 128
        // on; the smaller shifts fit into an int.
        const uint32_t number = (uint32_t{records[i].frame.data[0]} << 24) | (records[i].frame.data[1] << 16) |
                                (records[i].frame.data[2] << 8) | records[i].frame.data[3];
        ASSERT_EQ(number, i);
        if (i > 0) {
            ASSERT_GE(records[i].timestamp, records[i - 1].timestamp);
        }
    }
}

TEST_F(DeviceLine, FdFrameInFormatConversionIs69Bytes) {
    Start(3, 1);
    const Bytes data = test::Sequence(1, 20);
    const FdTransmitRecord record = test::FdRecord(0x7FF, 20, 1, data);
    EXPECT_EQ(VELA_TransmitFD(handle_, &record, 1), 1u);
    // The low four bits of 3B are length code 11, which in CAN FD means 20 bytes; ID 0x7FF follows
    // in four bytes. That makes 25 bytes in use, and the other 44 are zeros, since the record does
    // not shrink with the data.
    Bytes expected = Hex("3B 00 00 07 FF");
    expected.insert(expected.end(), data.begin(), data.end());
    expected.resize(69, 0);
    EXPECT_EQ(peer_->ReadBurst(3000, kQuietMs), expected);
}

// Every frame is a write of its own, with the gap kept between them, so the
// converter sees one burst per frame; the first write does not wait.
TEST_F(DeviceLine, FramesLeaveAsSeparateBurstsAtLeastTheGapApart) {
    Start(3, 0, 60);
    TransmitRecord records[3];
    for (uint32_t i = 0; i < 3; ++i) records[i] = test::ClassicRecord(0x100 + i, 1, {static_cast<uint8_t>(i)});
    std::atomic<uint32_t> sent{0};
    const auto start = Clock::now();
    // VELA_Transmit keeps the gaps while it runs, so it has its own thread and this one can read
    // the bursts as they come.
    std::thread sender([&] { sent = VELA_Transmit(handle_, records, 3); });
    std::vector<Bytes> bursts;
    // 15 ms of quiet is well below the 60 ms gap; a quiet time longer than the gap would join the
    // three frames into one burst.
    bursts.push_back(peer_->ReadBurst(3000, 15));
    EXPECT_LT(MsSince(start), 50) << "the first write waited";
    for (int i = 1; i < 3; ++i) bursts.push_back(peer_->ReadBurst(3000, 15));
    sender.join();
    EXPECT_EQ(sent.load(), 3u);
    // Three writes have two gaps between them: 120 ms, less 10 for timing slack.
    EXPECT_GE(MsSince(start), 2 * 60 - 10) << "the writes did not keep the gap";
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(bursts[i].size(), 13u) << "burst " << i;
        // Byte 4 is the low byte of the ID, which is i for 0x100 + i, so it shows that the frames
        // left in order.
        EXPECT_EQ(bursts[i][4], 0x00 + i) << "burst " << i;
    }
}

TEST_F(DeviceLine, BurstsBecomeQueuedFramesWithTimestamps) {
    Start(3);
    // Two records of 13 bytes in one write. In 82 the top bit marks an extended ID, which comes
    // back as bit 31 in 0x80000456, and the rest gives length 2, so only 01 02 of the eight data
    // bytes count.
    ASSERT_TRUE(peer_->Write(Hex("02 00 00 01 23 AA BB 00 00 00 00 00 00 82 00 00 04 56 01 02 03 04 05 06 07 08")));
    std::vector<ReceiveRecord> first = ReceiveClassic(2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].frame, test::Frame(0x123, Hex("AA BB")));
    EXPECT_EQ(first[1].frame, test::Frame(0x80000456, Hex("01 02")));
    EXPECT_LE(first[0].timestamp, first[1].timestamp);
    EXPECT_LT(first[1].timestamp - first[0].timestamp, 5000u) << "one chunk is decoded at once";

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(peer_->Write(Hex("01 00 00 00 07 55 00 00 00 00 00 00 00")));
    std::vector<ReceiveRecord> second = ReceiveClassic(1);
    ASSERT_EQ(second.size(), 1u);
    // The subtraction is unsigned: a second stamp earlier than the first would wrap to a huge
    // number and fail the upper bound. The 300 ms pause is 300000 in these units.
    const uint64_t apart = second[0].timestamp - first[0].timestamp;
    EXPECT_GE(apart, 250000u);
    EXPECT_LE(apart, 3000000u);
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 0), 0u);
}

TEST_F(DeviceLine, FdFramesGoToTheFdQueueOnly) {
    Start(3, 1);
    Bytes record = Hex("3F 00 00 01 23");
    const Bytes data = test::Sequence(0, 64);
    record.insert(record.end(), data.begin(), data.end());
    ASSERT_TRUE(peer_->Write(record));
    TAVERLIN_FdReceiveRecord received{};
    uint32_t got = 0;
    // Up to 15 waits of 200 ms, 3 seconds in all, ending with the first frame.
    for (int i = 0; i < 15 && got == 0; ++i) got = VELA_ReceiveFD(handle_, &received, 1, 200);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(received.frame, test::FdFrame(0x123, 1, data));
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 0), 0u);
    TAVERLIN_ReceiveRecord classic{};
    EXPECT_EQ(VELA_Receive(handle_, &classic, 1, 0), 0u);
}

TEST_F(DeviceLine, ModbusMessageArrivesAsOneSegmentFrame) {
    Start(4);
    ASSERT_TRUE(peer_->Write(Hex("01 03 00 00 00 01 84 0A")));
    std::vector<ReceiveRecord> records = ReceiveClassic(1);
    ASSERT_EQ(records.size(), 1u);
    // The leading 00 is the segment byte of a message that fits into one frame; the segmented
    // message in the next test starts with 80 instead.
    EXPECT_EQ(records[0].frame, test::Frame(0x01, Hex("00 03 00 00 00 01")));
}

// Segments of a Modbus message begun before a reset or close are let go:
// a last segment afterwards finishes nothing and is refused.
TEST_F(DeviceLine, AModbusMessageBegunBeforeAResetIsNotFinishedAfterIt) {
    Start(4);
    // 80 opens a segmented message and C1 closes it. These segment bytes stay off the line: what
    // goes out is address 05, the 7 bytes after 80, the 3 bytes after C1 and the CRC, 87 00.
    const TransmitRecord first = test::ClassicRecord(0x05, 8, Hex("80 10 00 01 00 02 04 00"));
    const TransmitRecord last = test::ClassicRecord(0x05, 4, Hex("C1 0A 01 02"));
    // Counts as sent although nothing goes out yet: the segment is held until the last one comes.
    ASSERT_EQ(VELA_Transmit(handle_, &first, 1), 1u);
    ASSERT_EQ(VELA_ResetCAN(handle_), 1u);
    ASSERT_EQ(VELA_StartCAN(handle_), 1u);
    EXPECT_EQ(VELA_Transmit(handle_, &last, 1), 0u);
    // The same two records now succeed in sequence, which shows that the refusal came from the
    // lost first segment, not from the last record itself.
    ASSERT_EQ(VELA_Transmit(handle_, &first, 1), 1u);
    ASSERT_EQ(VELA_Transmit(handle_, &last, 1), 1u);
    EXPECT_EQ(peer_->ReadBurst(3000, kQuietMs), Hex("05 10 00 01 00 02 04 00 0A 01 02 87 00"));
}

TEST_F(DeviceLine, ResetDropsQueuedFramesAndStartResumes) {
    Start(3);
    ASSERT_TRUE(peer_->Write(Hex("01 00 00 00 07 55 00 00 00 00 00 00 00")));
    const auto start = Clock::now();
    while (VELA_GetReceiveNum(handle_, 0) == 0 && MsSince(start) < 3000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(VELA_GetReceiveNum(handle_, 0), 1u);
    EXPECT_EQ(VELA_ResetCAN(handle_), 1u);
    EXPECT_EQ(VELA_GetReceiveNum(handle_, 0), 0u);
    TransmitRecord record = test::ClassicRecord(0x1, 1, Hex("01"));
    EXPECT_EQ(VELA_Transmit(handle_, &record, 1), 0u) << "a reset device has no port";

    EXPECT_EQ(VELA_StartCAN(handle_), 1u);
    EXPECT_EQ(VELA_StartCAN(handle_), 1u) << "a second start reopens the port";
    // ID and data differ from those of the frame the reset dropped, so a leftover cannot pass for
    // the new one.
    ASSERT_TRUE(peer_->Write(Hex("01 00 00 00 08 66 00 00 00 00 00 00 00")));
    std::vector<ReceiveRecord> records = ReceiveClassic(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].frame, test::Frame(0x08, Hex("66")));
}

TEST_F(DeviceLine, CloseWakesAReceiveThatWaitsWithoutLimit) {
    Start(3);
    std::atomic<bool> returned{false};
    std::atomic<uint32_t> result{99};
    std::thread receiver([&] {
        TAVERLIN_ReceiveRecord record{};
        result = VELA_Receive(handle_, &record, 1, -1);
        // Set after result, so once this reads true the result is in place.
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load());
    const auto start = Clock::now();
    EXPECT_EQ(VELA_CloseDevice(handle_), 1u);
    while (!returned.load() && MsSince(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!returned.load()) {
        // Let the test end rather than hang: a frame releases the receiver.
        Start(3);
        peer_->Write(Hex("01 00 00 00 07 55 00 00 00 00 00 00 00"));
    }
    receiver.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_LT(MsSince(start), 5000);
    handle_ = 0;
}

TEST_F(DeviceLine, AHungUpLineFailsTheWriteWithoutHarm) {
    Start(3);
    peer_->HangUp();
    TransmitRecord records[2] = {test::ClassicRecord(0x1, 1, Hex("01")), test::ClassicRecord(0x2, 1, Hex("02"))};
    const auto start = Clock::now();
    const uint32_t sent = VELA_Transmit(handle_, records, 2);
#if !defined(_WIN32)
    // Under Wine the far end is a socat pair that keeps taking bytes after
    // the peer's port is closed; a pseudo-terminal without its master fails.
    EXPECT_EQ(sent, 0u);
#endif
    (void)sent;
    EXPECT_LT(MsSince(start), 5000);
    // Closing still has to succeed on a line whose far end is gone.
    EXPECT_EQ(VELA_CloseDevice(handle_), 1u);
    handle_ = 0;
}

}  // namespace
}  // namespace taverlin
