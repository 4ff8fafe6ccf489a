// The messages the server writes, as python-can 4.1 and this project's own
// client read them, and the commands that client writes.
#include <gtest/gtest.h>

#include <string>

#include "socketcand/command.h"
#include "socketcand/messages.h"
#include "test_frames.h"

namespace taverlin::socketcand {
namespace {

using namespace tools;  // the frame builders of the tables

struct MessageRow {
    uint64_t micros;
    BusFrame frame;
    const char* message;
};

void PrintTo(const MessageRow& row, std::ostream* out) { *out << row.message; }

class Messages : public testing::TestWithParam<MessageRow> {};

TEST_P(Messages, WrittenAndReadBack) {
    const MessageRow& row = GetParam();
    const std::string message = FrameMessage(row.micros, row.frame);
    EXPECT_EQ(message, row.message);
    uint64_t micros = 0;
    BusFrame frame;
    ASSERT_TRUE(ParseFrameMessage(message.substr(1, message.size() - 2), micros, frame));
    EXPECT_EQ(micros, row.micros);
    EXPECT_EQ(frame, row.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Messages,
    testing::Values(
        MessageRow{1700000000000001, Frame(0x123, {0x11, 0x22}), "< frame 123 1700000000.000001 1122 >"},
        MessageRow{23424242, Frame(0x123, {0x11, 0x22, 0x33, 0x44}), "< frame 123 23.424242 11223344 >"},
        MessageRow{1000000, Frame(0x7FF, {}), "< frame 7FF 1.000000  >"},
        MessageRow{0, Frame(0x123 | kIdExtended, {0xAB}), "< frame 00000123 0.000000 AB >"},
        MessageRow{1500000, Remote(0x123, 3), "< rtr 123 1.500000 3 >"},
        MessageRow{2000000, Fd(0x456, 1, {0xAA, 0xBB}), "< fdframe 456 2.000000 1 AABB >"},
        MessageRow{2000000, Fd(0x1ABCDE00 | kIdExtended, 0, {}), "< fdframe 1ABCDE00 2.000000 0  >"}));

// python-can's own reading: the data field is the third word.
TEST(Messages, DataIsOneWordAsPythonCanReadsIt) {
    const std::string message = FrameMessage(1, Frame(0x123, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(message.find(" 0102030405060708 >"), message.size() - 19) << message;
}

TEST(Messages, ReadsTheDocumentsSpacedForm) {
    uint64_t micros = 0;
    BusFrame frame;
    ASSERT_TRUE(ParseFrameMessage(" frame 123 23.424242 11 22 33 44 ", micros, frame));
    EXPECT_EQ(frame, Frame(0x123, {0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(micros, 23424242u);
    ASSERT_TRUE(ParseFrameMessage(" frame 123 23.5 ", micros, frame));
    EXPECT_EQ(micros, 23500000u);
}

TEST(Messages, OthersAreNotFrames) {
    uint64_t micros = 0;
    BusFrame frame;
    for (const char* text : {" ok ", " hi ", " error bad ", " frame 123 ", " frame 123 x.5 11 ",
                             " frame 123 1.1234567 11 ", " frame 123 .5 ", " fdframe 123 1.0 1 112233445566778899 ",
                             " rtr 123 1.0 9 "})
        EXPECT_FALSE(ParseFrameMessage(text, micros, frame)) << text;
}

// The mark of a frame a client sent is a last word that is not hex.
TEST(Messages, TxMarkIsTheLastWord) {
    EXPECT_EQ(TxMarked(FrameMessage(1000000, Frame(0x123, {0x11, 0x22}))), "< frame 123 1.000000 1122 tx >");
    EXPECT_EQ(TxMarked(FrameMessage(1000000, Frame(0x123, {}))), "< frame 123 1.000000  tx >");
    EXPECT_EQ(TxMarked(FrameMessage(1000000, Fd(0x123, 0, {0x11, 0x22}))), "< fdframe 123 1.000000 0 1122 tx >");
}

TEST(Messages, NumbersAreDecimalWords) {
    EXPECT_EQ(NumbersMessage("stat", {9, 3, 19, 5}), "< stat 9 3 19 5 >");
    EXPECT_EQ(NumbersMessage("counters", {18446744073709551615ull, 0}), "< counters 18446744073709551615 0 >");
}

TEST(Messages, ErrorTextCannotBreakTheFraming) {
    EXPECT_EQ(ErrorMessage("bad"), "< error bad >");
    EXPECT_EQ(ErrorMessage(std::string("a<b>c\n\x01\xff", 8)), "< error a?b?c??? >");
}

// What the project's client writes, the server reads back as the same frame.
TEST(SendCommands, ReadBackAsTheFrame) {
    for (const BusFrame& frame : {Frame(0x123, {0x11, 0x22}), Frame(0x7FF, {}), Frame(0x5 | kIdExtended, {1, 2, 3}),
                                  Remote(0x123, 3), Remote(0x1ABCDEF0 | kIdExtended, 0),
                                  Fd(0x123, 1, {0xAA, 0xBB}), Fd(0x123, 0, {}, 64)}) {
        const std::string text = SendCommand(frame);
        Command command;
        std::string error;
        ASSERT_TRUE(ParseCommand(text.substr(1, text.size() - 2), command, error)) << text << ": " << error;
        EXPECT_EQ(command.frame, frame) << text;
    }
    EXPECT_EQ(SendCommand(Frame(0x123, {0x11, 0x22})), "< send 123 2 11 22 >");
    EXPECT_EQ(SendCommand(Remote(0x123, 3)), "< sendrtr 123 3 >");
    EXPECT_EQ(SendCommand(Fd(0x123, 1, {0xAA})), "< fdsend 123 1 AA >");
}

}  // namespace
}  // namespace taverlin::socketcand
