// The FormatConversion stream end to end: bytes written at the far end of a
// real line with real pauses, records out of VELA_Receive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/line_device_test.h"
#include "support/line_peer.h"
#include "support/numbered_stream.h"
#include "support/received_frames.h"
#include "taverlin.h"

namespace taverlin {
namespace {

using test::Bytes;
using test::Slice;
using Clock = std::chrono::steady_clock;

constexpr int kGapMs = 20;

class RecordStreamLine : public test::LineDeviceTest {
protected:
    void Start(int can_type) {
        ASSERT_EQ(test::LoadConfig(peer_->DeviceIndex(), test::LineConfig(3, can_type, kGapMs)), 1u);
        handle_ = VELA_OpenDevice(test::kDeviceType, peer_->DeviceIndex(), 0);
        ASSERT_NE(handle_, 0u);
        ASSERT_EQ(VELA_StartCAN(handle_), 1u);
        // A converter that begins after a quiet line: its first byte begins a record.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * kGapMs));
    }

    // Numbers of the frames that arrive within `wait_ms`; malformed frames
    // as kMalformed.
    std::vector<uint32_t> ReceiveNumbers(uint32_t want, uint32_t wait_ms) {
        return test::NumbersOf(test::ReceiveClassic(handle_, want, wait_ms));
    }
};

// Pieces written with a pause after each.
struct Piece {
    Bytes bytes;
    int pause_ms;
};

struct Row {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<uint32_t> numbers;
};

TEST_F(RecordStreamLine, PausesShorterThanTheGapJoinLongerOnesDrop) {
    const Bytes r1 = test::NumberedLineRecord(1);
    const Bytes r2 = test::NumberedLineRecord(2);
    const Bytes r3 = test::NumberedLineRecord(3);
    const Bytes r0 = test::NumberedLineRecord(0);
    const Row rows[] = {
        {"split by a pause shorter than the gap", {{Slice(r1, 0, 6), kGapMs / 4}, {Slice(r1, 6, 7), 0}}, {1}},
        // A converter never pauses inside a record; a host or an adapter
        // does, and the record goes on where the bytes after it fit.
        {"split by a pause longer than the gap",
         {{Slice(r1, 0, 6), kGapMs * 4}, {Slice(r1, 6, 7), kGapMs * 4}, {r2, 0}},
         {1, 2}},
        // Identifiers 0-7 shifted by the lost byte still look like records
        // (08 00 00 00 03 read a byte late is 00 00 00 03 xx, frame 0x3xx):
        // nothing made up, and the records after it wait for bytes that
        // tell the two boundaries apart.
        {"a lost data byte among identifiers 0-7",
         {{r0, kGapMs * 4}, {test::Join({r1, Slice(r2, 0, 7), Slice(r2, 8, 5), r3}), kGapMs * 4}, {r2, kGapMs * 4},
          {test::Join({r3, r0}), 0}},
         {0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(Start(0));
        for (const Piece& piece : row.pieces) {
            ASSERT_TRUE(peer_->Write(piece.bytes));
            std::this_thread::sleep_for(std::chrono::milliseconds(piece.pause_ms));
        }
        std::vector<uint32_t> numbers = ReceiveNumbers(static_cast<uint32_t>(row.numbers.size()), 3000);
        const std::vector<uint32_t> extra = ReceiveNumbers(1, 2 * kGapMs);
        numbers.insert(numbers.end(), extra.begin(), extra.end());
        EXPECT_EQ(numbers, row.numbers);
        EXPECT_EQ(VELA_CloseDevice(handle_), 1u);
        handle_ = 0;
    }
}

TEST_F(RecordStreamLine, FdRecordSplitByAShortPauseIsOneRecord) {
    Start(1);
    Bytes record = {0x3F, 0x00, 0x00, 0x01, 0x23};
    const Bytes data = test::Sequence(0, 64);
    record.insert(record.end(), data.begin(), data.end());
    ASSERT_TRUE(peer_->Write(Slice(record, 0, 30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs / 4));
    ASSERT_TRUE(peer_->Write(Slice(record, 30, 39)));
    FdReceiveRecord received[2];
    uint32_t got = 0;
    for (int i = 0; i < 15 && got == 0; ++i) got = VELA_ReceiveFD(handle_, received, 2, 200);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(received[0].frame, test::FdFrame(0x123, 1, data));
    // Half a record, then a silence: dropped, and the next record is whole.
    ASSERT_TRUE(peer_->Write(Slice(record, 0, 30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs * 4));
    ASSERT_TRUE(peer_->Write(record));
    got = 0;
    for (int i = 0; i < 15 && got == 0; ++i) got = VELA_ReceiveFD(handle_, received, 2, 200);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(received[0].frame, test::FdFrame(0x123, 1, data));
}

// 100,000 records written back to back without a pause, far more than one
// read holds: every one arrives, in order, none misread.
TEST_F(RecordStreamLine, AContinuousStreamArrivesWhole) {
    constexpr uint32_t kRecords = 100000;
    Start(0);
    std::atomic<bool> written{false};
    std::thread converter([&] {
        written = peer_->Write(test::NumberedBurst(0, kRecords));
    });
    const std::vector<uint32_t> numbers = ReceiveNumbers(kRecords, 60000);
    converter.join();
    EXPECT_TRUE(written.load());
    ASSERT_EQ(numbers.size(), kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) ASSERT_EQ(numbers[i], i);
}

}  // namespace
}  // namespace taverlin
