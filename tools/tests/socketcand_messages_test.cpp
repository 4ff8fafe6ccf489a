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

// One frame and its exact message, used in both directions: the text is written from the frame and
// then read back into it.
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
    // ParseFrameMessage takes the text between the angle brackets, so the first and last
    // characters are cut off.
    ASSERT_TRUE(ParseFrameMessage(message.substr(1, message.size() - 2), micros, frame));
    EXPECT_EQ(micros, row.micros);
    EXPECT_EQ(frame, row.frame);
}

// The time is split into seconds and six digits of microseconds, so 23424242 becomes 23.424242 and
// 0 becomes 0.000000. A frame without data keeps its empty data word, which leaves two spaces
// before the bracket. Standard identifiers take three digits and extended ones eight, which is how
// 00000123 keeps its kind on the way back. An rtr message has the length where the others have
// data.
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
    // The piece searched for has 19 characters: a space, 16 digits, a space and the bracket.
    // Finding it at size - 19 proves that it ends the message and that the data is not split.
    EXPECT_EQ(message.find(" 0102030405060708 >"), message.size() - 19) << message;
}

TEST(Messages, ReadsTheDocumentsSpacedForm) {
    uint64_t micros = 0;
    BusFrame frame;
    ASSERT_TRUE(ParseFrameMessage(" frame 123 23.424242 11 22 33 44 ", micros, frame));
    EXPECT_EQ(frame, Frame(0x123, {0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(micros, 23424242u);
    // The fraction is scaled by its place, so .5 is 500000 microseconds and not 5. A frame without
    // a data word is accepted as empty.
    ASSERT_TRUE(ParseFrameMessage(" frame 123 23.5 ", micros, frame));
    EXPECT_EQ(micros, 23500000u);
}

TEST(Messages, OthersAreNotFrames) {
    uint64_t micros = 0;
    BusFrame frame;
    // Among the refused are a time with seven decimals, finer than a microsecond, a time without
    // whole seconds, nine CAN FD bytes and a remote length above 8.
    for (const char* text : {" ok ", " hi ", " error bad ", " frame 123 ", " frame 123 x.5 11 ",
                             " frame 123 1.1234567 11 ", " frame 123 .5 ", " fdframe 123 1.0 1 112233445566778899 ",
                             " rtr 123 1.0 9 "})
        EXPECT_FALSE(ParseFrameMessage(text, micros, frame)) << text;
}

// The mark of a frame a client sent is a last word that is not hex.
TEST(Messages, TxMarkIsTheLastWord) {
    EXPECT_EQ(TxMarked(FrameMessage(1000000, Frame(0x123, {0x11, 0x22}))), "< frame 123 1.000000 1122 tx >");
    // The empty data word stays, so the mark comes after two spaces and cannot be taken for data.
    EXPECT_EQ(TxMarked(FrameMessage(1000000, Frame(0x123, {}))), "< frame 123 1.000000  tx >");
    EXPECT_EQ(TxMarked(FrameMessage(1000000, Fd(0x123, 0, {0x11, 0x22}))), "< fdframe 123 1.000000 0 1122 tx >");
}

TEST(Messages, NumbersAreDecimalWords) {
    EXPECT_EQ(NumbersMessage("stat", {9, 3, 19, 5}), "< stat 9 3 19 5 >");
    // The largest 64-bit value must be written in full, with no sign and no rounding.
    EXPECT_EQ(NumbersMessage("counters", {18446744073709551615ull, 0}), "< counters 18446744073709551615 0 >");
}

// With < txmarks > a frame that a client sent ends in the word tx.
struct MarkRow {
    const char* text;
    BusFrame frame;
    bool sent;
};

void PrintTo(const MarkRow& row, std::ostream* out) { *out << row.text; }

class Marks : public testing::TestWithParam<MarkRow> {};

TEST_P(Marks, TellWhoSentTheFrame) {
    uint64_t micros = 0;
    BusFrame frame;
    // Starts as the opposite of what is expected, so the row passes only if the parser sets it, to
    // false as well as to true.
    bool sent = !GetParam().sent;
    ASSERT_TRUE(ParseFrameMessage(GetParam().text, micros, frame, &sent)) << GetParam().text;
    EXPECT_EQ(frame, GetParam().frame);
    EXPECT_EQ(sent, GetParam().sent);
    EXPECT_EQ(micros, 1000000u);
}

// The mark must not disturb what stands before it: an empty data word, spaced bytes, the length of
// an rtr and flags written as 01 are all read as they would be without it.
INSTANTIATE_TEST_SUITE_P(Rows, Marks,
                         testing::Values(MarkRow{" frame 123 1.000000 1122 tx ", Frame(0x123, {0x11, 0x22}), true},
                                         MarkRow{" frame 123 1.000000 1122 ", Frame(0x123, {0x11, 0x22}), false},
                                         MarkRow{" frame 123 1.000000  tx ", Frame(0x123, {}), true},
                                         MarkRow{" frame 123 1.000000 11 22 tx ", Frame(0x123, {0x11, 0x22}), true},
                                         MarkRow{" rtr 123 1.000000 3 tx ", Remote(0x123, 3), true},
                                         MarkRow{" fdframe 123 1.000000 01 1122 tx ", Fd(0x123, 1, {0x11, 0x22}), true},
                                         MarkRow{" fdframe 123 1.000000 1 AABB ", Fd(0x123, 1, {0xAA, 0xBB}), false}));

TEST(Messages, TxIsOnlyAMarkAtTheEnd) {
    uint64_t micros = 0;
    BusFrame frame;
    // The mark before the data, the mark twice, the mark alone, and the mark where the time
    // belongs.
    for (const char* text : {" frame 123 1.0 tx 11 ", " frame 123 1.0 11 tx tx ", " tx ", " frame 123 tx "})
        EXPECT_FALSE(ParseFrameMessage(text, micros, frame)) << text;
}

TEST(Messages, ErrorReasonsReadBack) {
    std::string text = "kept";
    EXPECT_TRUE(ParseErrorMessage(ErrorMessage("the converter is gone"), text));
    EXPECT_EQ(text, "the converter is gone");
    // Spaces around the reason are dropped, those inside it are kept.
    EXPECT_TRUE(ParseErrorMessage("< error   two  spaces  >", text));
    EXPECT_EQ(text, "two  spaces");
    // ParseErrorMessage wants the brackets, unlike ParseFrameMessage, so "error x" and the
    // unclosed "< error x" are refused. "< errors x >" shows that the whole word is compared, not
    // its beginning.
    for (const char* other : {"< ok >", "< frame 123 1.0 11 >", "< errors x >", "error x", "< error x", ""}) {
        // A refused message must leave the caller's text as it was.
        text = "kept";
        EXPECT_FALSE(ParseErrorMessage(other, text)) << other;
        EXPECT_EQ(text, "kept");
    }
}

TEST(Messages, CountersReadInTheOrderOfTheLibrarysRecord) {
    TAVERLIN_ChannelCounters counters{};
    // Seven different values, so that two fields swapped by the parser would show.
    ASSERT_TRUE(ParseCountersMessage("< counters 1300 26 100 7 2 1 0 >", counters));
    EXPECT_EQ(counters.bytes_read, 1300u);
    EXPECT_EQ(counters.bytes_written, 26u);
    EXPECT_EQ(counters.records_decoded, 100u);
    EXPECT_EQ(counters.bytes_given_up, 7u);
    EXPECT_EQ(counters.frames_not_carried, 2u);
    EXPECT_EQ(counters.write_timeouts, 1u);
    EXPECT_EQ(counters.line_lost, 0u);
    // Each of these is the largest its field can hold. The refused texts below have the same
    // fields one higher: 18446744073709551616 for the bytes read and 4294967296 for the write
    // time-outs.
    ASSERT_TRUE(ParseCountersMessage("< counters 18446744073709551615 0 0 0 0 4294967295 1 >", counters));
    EXPECT_EQ(counters.bytes_read, 18446744073709551615u);
    EXPECT_EQ(counters.write_timeouts, 4294967295u);
    const TAVERLIN_ChannelCounters kept{9, 9, 9, 9, 9, 9, 9};
    for (const char* other : {"< counters 1 2 3 4 5 6 >", "< counters 1 2 3 4 5 6 7 8 >", "< counters 1 2 3 4 5 x 0 >",
                              "< counters 18446744073709551616 0 0 0 0 0 0 >", "< counters 0 0 0 0 0 4294967296 0 >",
                              "< counters -1 0 0 0 0 0 0 >", "< error unknown >", ""}) {
        // Set again on each pass. The text with x in sixth place has five good numbers before it,
        // so bytes_read staying 9 shows that the parser stores nothing until it has read them all.
        counters = kept;
        EXPECT_FALSE(ParseCountersMessage(other, counters)) << other;
        EXPECT_EQ(counters.bytes_read, 9u) << other;
    }
}

TEST(Messages, ErrorTextCannotBreakTheFraming) {
    EXPECT_EQ(ErrorMessage("bad"), "< error bad >");
    // Each character that is a bracket, a control character or outside ASCII becomes one question
    // mark, so the eight characters stay eight.
    EXPECT_EQ(ErrorMessage(std::string("a<b>c\n\x01\xff", 8)), "< error a?b?c??? >");
}

// What the project's client writes, the server reads back as the same frame.
TEST(SendCommands, ReadBackAsTheFrame) {
    // The extended identifier 5 is the telling one: it survives only if it is written with its
    // leading zeros, as three digits or fewer would read back as standard.
    for (const BusFrame& frame : {Frame(0x123, {0x11, 0x22}), Frame(0x7FF, {}), Frame(0x5 | kIdExtended, {1, 2, 3}),
                                  Remote(0x123, 3), Remote(0x1ABCDEF0 | kIdExtended, 0),
                                  Fd(0x123, 1, {0xAA, 0xBB}), Fd(0x123, 0, {}, 64)}) {
        const std::string text = SendCommand(frame);
        Command command;
        std::string error;
        ASSERT_TRUE(ParseCommand(text.substr(1, text.size() - 2), command, error)) << text << ": " << error;
        EXPECT_EQ(command.frame, frame) << text;
    }
    // The exact texts are checked too, because a mistake shared by the writer and the parser would
    // pass the loop above.
    EXPECT_EQ(SendCommand(Frame(0x123, {0x11, 0x22})), "< send 123 2 11 22 >");
    EXPECT_EQ(SendCommand(Remote(0x123, 3)), "< sendrtr 123 3 >");
    EXPECT_EQ(SendCommand(Fd(0x123, 1, {0xAA})), "< fdsend 123 1 AA >");
}

}  // namespace
}  // namespace taverlin::socketcand
