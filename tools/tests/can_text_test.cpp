/*
 * Checks the text forms of bus frames and log lines in tables, one row per case. Accepted texts
 * are compared with frames built by the helpers Frame, Remote and Fd; rejected ones must fail with
 * a reason; formatted ones must also read back to the same frame. A log line is a frame with a
 * time and an interface name in front, so its rows mostly vary those two parts.
 */
#include "common/can_text.h"

#include <gtest/gtest.h>

#include <string>

#include "test_frames.h"

namespace taverlin::tools {
namespace {

struct ParseRow {
    const char* text;
    BusFrame frame;
};

void PrintTo(const ParseRow& row, std::ostream* out) { *out << Printable(row.text); }

class AcceptedFrames : public testing::TestWithParam<ParseRow> {};

TEST_P(AcceptedFrames, Parse) {
    BusFrame frame;
    std::string error;
    ASSERT_TRUE(ParseFrame(GetParam().text, frame, &error)) << error;
    EXPECT_EQ(frame, GetParam().frame);
}

// Three digits name a standard identifier and eight an extended one, even for a small value such
// as 00000123. Dots may separate data bytes. The digit after the underscore reaches the frame as a
// value of its own beside the eight data bytes. Of the CAN FD flags digit only the lowest bit
// survives: 3 gives 1 and 2 gives 0. Nine CAN FD bytes make a frame of 12, as CAN FD has no length
// between 8 and 12.
INSTANTIATE_TEST_SUITE_P(
    Rows, AcceptedFrames,
    testing::Values(ParseRow{"123#1122", Frame(0x123, {0x11, 0x22})},
                    ParseRow{"7FF#", Frame(0x7FF, {})},
                    ParseRow{"000#00", Frame(0x000, {0x00})},
                    ParseRow{"12345678#R", Remote(0x12345678 | kIdExtended, 0)},
                    ParseRow{"00000123#R3", Remote(0x123 | kIdExtended, 3)},
                    ParseRow{"123#r8", Remote(0x123, 8)},
                    ParseRow{"1F334455#1122334455667788",
                             Frame(0x1F334455 | kIdExtended, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})},
                    ParseRow{"5A1#11.2233.44556677.88",
                             Frame(0x5A1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88})},
                    ParseRow{"123#1122334455667788_E",
                             Frame(0x123, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 0xE)},
                    ParseRow{"123#1122334455667788_9",
                             Frame(0x123, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 9)},
                    ParseRow{"1bc#deadbeef", Frame(0x1BC, {0xDE, 0xAD, 0xBE, 0xEF})},
                    ParseRow{"  123#11 \r\n", Frame(0x123, {0x11})},
                    ParseRow{"123##1", Fd(0x123, 1, {})},
                    ParseRow{"123##1AABB", Fd(0x123, 1, {0xAA, 0xBB})},
                    ParseRow{"213##311223344", Fd(0x213, 1, {0x11, 0x22, 0x33, 0x44})},
                    ParseRow{"213##0112233445566778899",
                             Fd(0x213, 0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99}, 12)},
                    ParseRow{"12345678##2AA", Fd(0x12345678 | kIdExtended, 0, {0xAA})}));

struct RejectRow {
    const char* text;
};

void PrintTo(const RejectRow& row, std::ostream* out) { *out << Printable(row.text); }

class RejectedFrames : public testing::TestWithParam<RejectRow> {};

TEST_P(RejectedFrames, ParseFailsWithAReason) {
    BusFrame frame = Frame(0x555, {0x55});
    const BusFrame before = frame;
    std::string error;
    EXPECT_FALSE(ParseFrame(GetParam().text, frame, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(frame, before) << "a rejected text leaves the frame alone";
}

// Identifiers must have three or eight digits and fit: 800 is above 7FF, and 20000000 needs 30
// bits where 29 exist. Dots go between bytes only, not first, last or doubled. The underscore
// digit needs all eight data bytes before it and a value from 9 up, so _8 is refused. Spaces
// inside the text are refused, though the accepted rows allow them around it.
INSTANTIATE_TEST_SUITE_P(Rows, RejectedFrames,
                         testing::Values(RejectRow{""}, RejectRow{"123"}, RejectRow{"#11"},
                                         RejectRow{"12#11"}, RejectRow{"1234#11"},
                                         RejectRow{"800#11"}, RejectRow{"20000000#11"},
                                         RejectRow{"12G#11"}, RejectRow{"123#1"},
                                         RejectRow{"123#112"}, RejectRow{"123#1G"},
                                         RejectRow{"123#112233445566778899"},
                                         RejectRow{"123#R9"}, RejectRow{"123#R12"},
                                         RejectRow{"123#RX"}, RejectRow{"123#.11"},
                                         RejectRow{"123#11."}, RejectRow{"123#11..22"},
                                         RejectRow{"123#1122_E"}, RejectRow{"123#1122334455667788_8"},
                                         RejectRow{"123#1122334455667788_"},
                                         RejectRow{"123#1122334455667788_EE"},
                                         RejectRow{"123##"}, RejectRow{"123##G11"},
                                         RejectRow{"123##1AAB"}, RejectRow{"123 #11"},
                                         RejectRow{"123#11 22"}));

TEST(RejectedFrames, SixtyFiveFdBytes) {
    BusFrame frame;
    std::string error;
    // Two digits make a byte: 128 digits are the 64 bytes a CAN FD frame can hold, and 130 are one
    // byte too many.
    EXPECT_TRUE(ParseFrame("123##0" + std::string(128, 'A'), frame, &error)) << error;
    EXPECT_EQ(frame.len, 64);
    EXPECT_FALSE(ParseFrame("123##0" + std::string(130, 'A'), frame, &error));
}

struct FormatRow {
    BusFrame frame;
    const char* text;
};

void PrintTo(const FormatRow& row, std::ostream* out) { *out << Printable(row.text); }

class FormattedFrames : public testing::TestWithParam<FormatRow> {};

// The rows hold texts in the exact form FormatFrame writes, so both directions can be compared.
// Reading back passes no error string, which ParseFrame must accept.
TEST_P(FormattedFrames, FormatAndReadBack) {
    EXPECT_EQ(FormatFrame(GetParam().frame), GetParam().text);
    BusFrame back;
    ASSERT_TRUE(ParseFrame(GetParam().text, back, nullptr));
    EXPECT_EQ(back, GetParam().frame);
}

// Identifiers are padded to three or eight digits, so 7 prints as 007. A remote frame of length 0
// has no digit after the R. The last row gives one byte but a length of 12, and the other eleven
// print as zeros.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormattedFrames,
    testing::Values(FormatRow{Frame(0x123, {0xAA, 0x0B}), "123#AA0B"}, FormatRow{Frame(0x7, {}), "007#"},
                    FormatRow{Frame(0x1ABCDE | kIdExtended, {0x01}), "001ABCDE#01"},
                    FormatRow{Remote(0x123, 0), "123#R"}, FormatRow{Remote(0x123 | kIdExtended, 5), "00000123#R5"},
                    FormatRow{Frame(0x100, {1, 2, 3, 4, 5, 6, 7, 8}, 0xF), "100#0102030405060708_F"},
                    FormatRow{Fd(0x123, 1, {0xAA, 0xBB}), "123##1AABB"},
                    FormatRow{Fd(0x123, 0, {}), "123##0"},
                    FormatRow{Fd(0x123, 0, {0x11}, 12), "123##0110000000000000000000000"}));

TEST(LogLine, FormatsSecondsAndSixDigitMicros) {
    EXPECT_EQ(FormatLogLine(1436509052249713u, "can0", Frame(0x123, {0x11, 0x22})),
              "(1436509052.249713) can0 123#1122");
    EXPECT_EQ(FormatLogLine(5, "COM3", Fd(0x12345678 | kIdExtended, 1, {0xAA})), "(0.000005) COM3 12345678##1AA");
}

// For a row with `ok` false only the result is checked; its other values are never compared.
struct LogRow {
    const char* line;
    bool ok;
    uint64_t micros;
    const char* interface;
    BusFrame frame;
};

void PrintTo(const LogRow& row, std::ostream* out) { *out << Printable(row.line); }

class LogLines : public testing::TestWithParam<LogRow> {};

TEST_P(LogLines, Parse) {
    const LogRow& row = GetParam();
    LogEntry entry;
    std::string error;
    ASSERT_EQ(ParseLogLine(row.line, entry, &error), row.ok) << error;
    if (!row.ok) return;
    EXPECT_EQ(entry.micros, row.micros);
    EXPECT_EQ(entry.interface, row.interface);
    EXPECT_EQ(entry.frame, row.frame);
}

// The accepted rows write all six digits of the fraction, and (1.5) is refused. Several spaces
// between the parts and a newline at the end are fine, but a missing space after the bracket or a
// further word is not.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogLines,
    testing::Values(LogRow{"(1436509052.249713) can0 123#1122", true, 1436509052249713u, "can0",
                           Frame(0x123, {0x11, 0x22})},
                    LogRow{"(0.000001)  vcan1   12345678##1AA\n", true, 1, "vcan1",
                           Fd(0x12345678 | kIdExtended, 1, {0xAA})},
                    LogRow{"(1.5) can0 123#11", false, 0, "", {}},
                    LogRow{"1.000000 can0 123#11", false, 0, "", {}},
                    LogRow{"(1.000000 can0 123#11", false, 0, "", {}},
                    LogRow{"(1.000000)can0 123#11", false, 0, "", {}},
                    LogRow{"(1.000000) can0", false, 0, "", {}},
                    LogRow{"(1.00000x) can0 123#11", false, 0, "", {}},
                    LogRow{"(1.000000) can0 123#11 extra", false, 0, "", {}},
                    LogRow{"(1.000000) can0 123#1", false, 0, "", {}}));

// Spaces stand between bytes only, so there is none after the last, and a length of 0 gives an
// empty text.
TEST(HexBytes, SpacedUpperCase) {
    const uint8_t bytes[] = {0x01, 0xAB, 0x00};
    EXPECT_EQ(HexBytes(bytes, 3), "01 AB 00");
    EXPECT_EQ(HexBytes(bytes, 0), "");
}

}  // namespace
}  // namespace taverlin::tools
