/*
 * Checks the conversion between the tools' own BusFrame and the library's classic and CAN FD
 * structures in both directions. Towards the library single fields are compared; from it, the
 * whole frame is compared with one built by the helpers, so anything carried over by mistake fails
 * the test.
 */
#include "common/frame_records.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_frames.h"

namespace taverlin::tools {
namespace {

TEST(FrameRecords, ClassicToRecord) {
    const TAVERLIN_TransmitRecord record = ToTransmitRecord(Frame(0x123, {0x11, 0x22}));
    EXPECT_EQ(record.frame.id, 0x123u);
    EXPECT_EQ(record.frame.dlc, 2);
    EXPECT_EQ(record.frame.data[0], 0x11);
    EXPECT_EQ(record.frame.data[1], 0x22);
    EXPECT_EQ(record.frame.data[2], 0);
}

TEST(FrameRecords, DlcCodeAboveEightGoesIntoDlc) {
    // The frame has eight data bytes and the code 0xE; the record has a single field for both, and
    // the code wins.
    EXPECT_EQ(ToTransmitRecord(Frame(0x123, {1, 2, 3, 4, 5, 6, 7, 8}, 0xE)).frame.dlc, 14);
}

TEST(FrameRecords, RemoteKeepsItsLength) {
    const TAVERLIN_TransmitRecord record = ToTransmitRecord(Remote(0x123, 3));
    // Bit 30 marks the remote frame in the record's identifier, next to the number 0x123.
    EXPECT_EQ(record.frame.id, 0x40000123u);
    EXPECT_EQ(record.frame.dlc, 3);
}

TEST(FrameRecords, FdToRecord) {
    const TAVERLIN_FdTransmitRecord record = ToFdTransmitRecord(Fd(0x12345678 | kIdExtended, 1, {0xAA, 0xBB}));
    // The extended flag is bit 31, so 0x12345678 becomes 0x92345678.
    EXPECT_EQ(record.frame.id, 0x92345678u);
    EXPECT_EQ(record.frame.len, 2);
    EXPECT_EQ(record.frame.flags, 1);
    EXPECT_EQ(record.frame.data[1], 0xBB);
}

TEST(FrameRecords, ReceivedClassic) {
    TAVERLIN_CanFrame frame{};
    frame.id = 0x80000123u | 0x20000000u;  // bit 29 has no place on the bus
    frame.dlc = 3;
    frame.data[0] = 0x11;
    frame.data[5] = 0x99;  // beyond dlc
    const BusFrame bus = FromCanFrame(frame);
    // Three bytes remain, as dlc says: the unset ones read as zero, and the 0x99 at index 5 must
    // not come through.
    EXPECT_EQ(bus, Frame(0x123 | kIdExtended, {0x11, 0x00, 0x00}));
}

TEST(FrameRecords, ReceivedRemoteHasNoData) {
    TAVERLIN_CanFrame frame{};
    frame.id = 0x40000123u;
    frame.dlc = 2;
    frame.data[0] = 0x11;
    // The length 2 is kept, but the 0x11 in the data field is ignored.
    EXPECT_EQ(FromCanFrame(frame), Remote(0x123, 2));
}

TEST(FrameRecords, ReceivedDlcAboveEight) {
    TAVERLIN_CanFrame frame{};
    frame.id = 0x100;
    frame.dlc = 12;
    for (uint8_t i = 0; i < 8; ++i) frame.data[i] = static_cast<uint8_t>(i + 1);
    // The length is held to the 8 bytes that exist, while the code 12 is kept beside it.
    EXPECT_EQ(FromCanFrame(frame), Frame(0x100, {1, 2, 3, 4, 5, 6, 7, 8}, 12));
}

TEST(FrameRecords, ReceivedFd) {
    TAVERLIN_CanFdFrame frame{};
    frame.id = 0x7FF;
    frame.len = 12;
    frame.flags = 0x03;  // only the bit-rate switch is carried
    frame.data[0] = 0xAA;
    EXPECT_EQ(FromCanFdFrame(frame), Fd(0x7FF, 1, {0xAA}, 12));
}

// A CAN FD bus carries classic remote frames; no CAN FD frame is remote.
TEST(FrameRecords, ReceivedRemoteOnACanFdBus) {
    TAVERLIN_CanFdFrame frame{};
    frame.id = 0xC0001234;
    frame.len = 4;
    // Built field by field with only the identifier and the length set, so the CAN FD marks keep
    // their defaults.
    BusFrame expected;
    expected.id = 0xC0001234;
    expected.len = 4;
    EXPECT_EQ(FromCanFdFrame(frame), expected);
}

}  // namespace
}  // namespace taverlin::tools
