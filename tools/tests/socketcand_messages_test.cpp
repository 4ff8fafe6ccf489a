// The messages the server writes, as python-can 4.1 and this project's own
// client read them, and the commands that client writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
    FdForm form = FdForm::kCommon;
};

void PrintTo(const MessageRow& row, std::ostream* out) { *out << row.message; }

class Messages : public testing::TestWithParam<MessageRow> {};

TEST_P(Messages, WrittenAndReadBack) {
    const MessageRow& row = GetParam();
    const std::string message = FrameMessage(row.micros, row.frame, row.form);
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
        MessageRow{2000000, Fd(0x456, 1, {0xAA, 0xBB}), "< fdframe 456 1 2.000000 AABB >"},
        MessageRow{2000000, Fd(0x1ABCDE00 | kIdExtended, 0, {}), "< fdframe 1ABCDE00 0 2.000000  >"},
        MessageRow{2000000, Fd(0x456, 0, {0xAA}, 12), "< fdframe 456 0 2.000000 AA0000000000000000000000 >"},
        // < fdmode >: the first release's order; classic frames as ever.
        MessageRow{2000000, Fd(0x456, 1, {0xAA, 0xBB}), "< fdframe 456 2.000000 1 AABB >", FdForm::kFirstRelease},
        MessageRow{2000000, Fd(0x1ABCDE00 | kIdExtended, 0, {}), "< fdframe 1ABCDE00 2.000000 0  >",
                   FdForm::kFirstRelease},
        MessageRow{1000000, Frame(0x7FF, {1}), "< frame 7FF 1.000000 01 >", FdForm::kFirstRelease}));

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
    for (const char* text : {" ok ", " hi ", " error bad ", " frame 123 ", " frame 123 x.5 11 ",
                             " frame 123 1.1234567 11 ", " frame 123 .5 ", " fdframe 123 1.0 1 112233445566778899 ",
                             " fdframe 123 1 1.0 112233445566778899 ", " fdframe 123 1 1 11 ",
                             " fdframe 123 1.0 1.0 11 ", " rtr 123 1.0 9 "})
        EXPECT_FALSE(ParseFrameMessage(text, micros, frame)) << text;
}

// The mark of a frame a client sent is a last word that is not hex.
TEST(Messages, TxMarkIsTheLastWord) {
    EXPECT_EQ(TxMarked(FrameMessage(1000000, Frame(0x123, {0x11, 0x22}))), "< frame 123 1.000000 1122 tx >");
    EXPECT_EQ(TxMarked(FrameMessage(1000000, Frame(0x123, {}))), "< frame 123 1.000000  tx >");
    EXPECT_EQ(TxMarked(FrameMessage(1000000, Fd(0x123, 0, {0x11, 0x22}))), "< fdframe 123 0 1.000000 1122 tx >");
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

INSTANTIATE_TEST_SUITE_P(Rows, Marks,
                         testing::Values(MarkRow{" frame 123 1.000000 1122 tx ", Frame(0x123, {0x11, 0x22}), true},
                                         MarkRow{" frame 123 1.000000 1122 ", Frame(0x123, {0x11, 0x22}), false},
                                         MarkRow{" frame 123 1.000000  tx ", Frame(0x123, {}), true},
                                         MarkRow{" frame 123 1.000000 11 22 tx ", Frame(0x123, {0x11, 0x22}), true},
                                         MarkRow{" rtr 123 1.000000 3 tx ", Remote(0x123, 3), true},
                                         MarkRow{" fdframe 123 01 1.000000 1122 tx ", Fd(0x123, 1, {0x11, 0x22}), true},
                                         MarkRow{" fdframe 123 1 1.000000 AABB ", Fd(0x123, 1, {0xAA, 0xBB}), false},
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

// Every field a value of its own, so that one read from the wrong word shows.
TAVERLIN_ChannelCountersEx SampleCounters() {
    TAVERLIN_ChannelCountersEx counters{};
    counters.size = sizeof counters;
    counters.bytes_read = 18446744073709551615u;
    counters.bytes_written = 26;
    counters.records_decoded = 100;
    counters.bytes_given_up = 7;
    counters.frames_not_carried = 2;
    counters.write_timeouts = 4294967295u;
    counters.line_lost = 1;
    counters.boundary_changes = 3;
    counters.undecided_boundaries = 5;
    counters.wrong_record_size = 1;
    return counters;
}

std::vector<uint64_t> Fields(const TAVERLIN_ChannelCountersEx& c) {
    return {c.bytes_read,     c.bytes_written,  c.records_decoded,      c.bytes_given_up,    c.frames_not_carried,
            c.write_timeouts, c.line_lost,      c.boundary_changes,     c.undecided_boundaries, c.wrong_record_size};
}

TEST(Messages, CountersAreWrittenByPositionOrByName) {
    EXPECT_EQ(CountersMessage(SampleCounters(), false), "< counters 18446744073709551615 26 100 7 2 4294967295 1 >");
    EXPECT_EQ(CountersMessage(SampleCounters(), true),
              "< counters bytes_read=18446744073709551615 bytes_written=26 records_decoded=100 bytes_given_up=7 "
              "frames_not_carried=2 write_timeouts=4294967295 line_lost=1 boundary_changes=3 "
              "undecided_boundaries=5 wrong_record_size=1 >");
    for (bool named : {false, true}) {
        TAVERLIN_ChannelCountersEx read{};
        ASSERT_TRUE(ParseCountersMessage(CountersMessage(SampleCounters(), named), read)) << named;
        std::vector<uint64_t> want = Fields(SampleCounters());
        if (!named) std::fill(want.begin() + 7, want.end(), 0);  // the positional form has the first seven
        EXPECT_EQ(Fields(read), want) << named;
    }
}

struct CountersRow {
    const char* message;
    bool read;
    std::vector<uint64_t> fields;  // when read
};

TEST(Messages, CountersAreReadByNameOrPositionWithUnknownFieldsIgnored) {
    const CountersRow rows[] = {
        {"< counters 1300 26 100 7 2 1 0 >", true, {1300, 26, 100, 7, 2, 1, 0, 0, 0, 0}},
        {"< counters 1 2 3 >", true, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"< counters 1 2 3 4 5 6 7 8 9 1 11 12 >", true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1}},
        {"< counters 1 2 3 4 5 6 7 8 9 1 later >", true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1}},
        {"< counters line_lost=1 bytes_read=5 >", true, {5, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"< counters future=x bytes_written=4 other=12 >", true, {0, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"< counters wrong_record_size=1 undecided_boundaries=9 >", true, {0, 0, 0, 0, 0, 0, 0, 0, 9, 1}},
        {"< counters bytes_read=1 bytes_read=2 >", true, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"< counters 7 records_decoded=3 >", true, {7, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"< counters >", false, {}},
        {"< counters 1 2 3 4 5 x 0 >", false, {}},
        {"< counters bytes_read= >", false, {}},
        {"< counters bytes_read=-1 >", false, {}},
        {"< counters 18446744073709551616 0 0 0 0 0 0 >", false, {}},
        {"< counters 0 0 0 0 0 4294967296 0 >", false, {}},
        {"< counters wrong_record_size=4294967296 >", false, {}},
        {"< counters -1 0 0 0 0 0 0 >", false, {}},
        {"< error unknown >", false, {}},
        {"counters 1 2 3", false, {}},
        {"", false, {}},
    };
    for (const CountersRow& row : rows) {
        SCOPED_TRACE(row.message);
        TAVERLIN_ChannelCountersEx counters = SampleCounters();
        EXPECT_EQ(ParseCountersMessage(row.message, counters), row.read);
        EXPECT_EQ(Fields(counters), row.read ? row.fields : Fields(SampleCounters())) << "a refusal keeps the record";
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
    for (const BusFrame& frame : {Frame(0x123, {0x11, 0x22}), Frame(0x7FF, {}), Frame(0x5 | kIdExtended, {1, 2, 3}),
                                  Remote(0x123, 3), Remote(0x1ABCDEF0 | kIdExtended, 0),
                                  Fd(0x123, 1, {0xAA, 0xBB}), Fd(0x123, 0, {1}, 12), Fd(0x123, 0, {}, 64)}) {
        const std::string text = SendCommand(frame);
        Command command;
        std::string error;
        ASSERT_TRUE(ParseCommand(text.substr(1, text.size() - 2), FdForm::kCommon, command, error))
            << text << ": " << error;
        EXPECT_EQ(command.frame, frame) << text;
    }
    EXPECT_EQ(SendCommand(Frame(0x123, {0x11, 0x22})), "< send 123 2 11 22 >");
    EXPECT_EQ(SendCommand(Remote(0x123, 3)), "< sendrtr 123 3 >");
    EXPECT_EQ(SendCommand(Fd(0x123, 1, {0xAA})), "< fdsend 123 1 1 AA >");
    EXPECT_EQ(SendCommand(Fd(0x123, 0, {0xAA}, 16)),
              "< fdsend 123 0 10 AA 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 >")
        << "the length in hex";
}

}  // namespace
}  // namespace taverlin::socketcand
