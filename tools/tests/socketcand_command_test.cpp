// The commands a client sends, from their text: python-can's forms,
// SavvyCAN's, the protocol document's, the CAN FD extension in the common
// form and in the first release's (< fdmode >), and what is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "socketcand/command.h"
#include "test_frames.h"

namespace taverlin::socketcand {
namespace {

using tools::BusFrame;
using tools::Fd;
using tools::Frame;
using tools::kIdExtended;
using tools::Remote;

struct CommandRow {
    const char* text;
    Verb verb;
    BusFrame frame;
    uint64_t interval_us;
    const char* bus;
    bool counter_names = false;
    FdForm form = FdForm::kCommon;
};

// The quotes make leading and trailing spaces visible in a failure.
void PrintTo(const CommandRow& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class Commands : public testing::TestWithParam<CommandRow> {};

TEST_P(Commands, Parse) {
    const CommandRow& row = GetParam();
    Command command;
    std::string error;
    ASSERT_TRUE(ParseCommand(row.text, row.form, command, error)) << error;
    EXPECT_EQ(command.verb, row.verb);
    EXPECT_EQ(command.frame, row.frame);
    EXPECT_EQ(command.interval_us, row.interval_us);
    EXPECT_EQ(command.bus, row.bus);
    EXPECT_EQ(command.counter_names, row.counter_names);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Commands,
    testing::Values(
        CommandRow{" open can0 ", Verb::kOpen, {}, 0, "can0"},
        CommandRow{" rawmode ", Verb::kRawMode, {}, 0, ""},
        CommandRow{"bcmmode", Verb::kBcmMode, {}, 0, ""},
        CommandRow{" fdmode ", Verb::kFdMode, {}, 0, ""},
        CommandRow{" echo ", Verb::kEcho, {}, 0, ""},
        CommandRow{" recvown ", Verb::kRecvOwn, {}, 0, ""},
        CommandRow{"txmarks", Verb::kTxMarks, {}, 0, ""},
        CommandRow{" controlmode ", Verb::kControlMode, {}, 0, ""},
        CommandRow{" counters ", Verb::kCounters, {}, 0, ""},
        CommandRow{" counters names ", Verb::kCounters, {}, 0, "", true},
        CommandRow{" statistics 1000 ", Verb::kStatistics, {}, 1000000, ""},
        CommandRow{" statistics 0 ", Verb::kStatistics, {}, 0, ""},
        // python-can 4.1: hex length, bytes without leading zeros.
        CommandRow{" send 123 2 1 f1 ", Verb::kSend, Frame(0x123, {0x01, 0xF1}), 0, ""},
        CommandRow{" send 7FF 0 ", Verb::kSend, Frame(0x7FF, {}), 0, ""},
        CommandRow{" send 1AAAAAAA 2 1 F1 ", Verb::kSend, Frame(0x1AAAAAAA | kIdExtended, {0x01, 0xF1}), 0, ""},
        CommandRow{" send 00000123 1 00 ", Verb::kSend, Frame(0x123 | kIdExtended, {0x00}), 0, ""},
        // An extended identifier without its leading zeros: above 7FF it
        // cannot be standard.
        CommandRow{" send 800 1 00 ", Verb::kSend, Frame(0x800 | kIdExtended, {0x00}), 0, ""},
        CommandRow{" send 123 8 1122334455667788 ", Verb::kSend,
                   Frame(0x123, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}), 0, ""},
        CommandRow{" sendrtr 123 3 ", Verb::kSendRtr, Remote(0x123, 3), 0, ""},
        // SavvyCAN: SocketCAN's extended flag in the identifier, each byte a
        // signed char.
        CommandRow{" send 80000123 4 -1 -80 7f -7f ", Verb::kSend, Frame(0x123 | kIdExtended, {0xFF, 0x80, 0x7F, 0x81}),
                   0, ""},
        CommandRow{" send 9FFFFFFF 1 0 ", Verb::kSend, Frame(0x1FFFFFFF | kIdExtended, {0x00}), 0, ""},
        CommandRow{" sendrtr 80000123 2 ", Verb::kSendRtr, Remote(0x123 | kIdExtended, 2), 0, ""},
        CommandRow{" fdsend 123 1 2 AA BB ", Verb::kFdSend, Fd(0x123, 1, {0xAA, 0xBB}), 0, ""},
        CommandRow{" fdsend 123 0 0 ", Verb::kFdSend, Fd(0x123, 0, {}), 0, ""},
        CommandRow{" fdsend 1ABCDEF0 1 2 AABB ", Verb::kFdSend, Fd(0x1ABCDEF0 | kIdExtended, 1, {0xAA, 0xBB}), 0, ""},
        CommandRow{" fdsend 123 00 1 -1 ", Verb::kFdSend, Fd(0x123, 0, {0xFF}), 0, ""},
        CommandRow{" fdsend 123 1 AA BB ", Verb::kFdSend, Fd(0x123, 1, {0xAA, 0xBB}), 0, "", false,
                   FdForm::kFirstRelease},
        CommandRow{" fdsend 123 0 ", Verb::kFdSend, Fd(0x123, 0, {}), 0, "", false, FdForm::kFirstRelease},
        CommandRow{" fdsend 123 1 112233445566778899AABBCC ", Verb::kFdSend,
                   Fd(0x123, 1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}), 0, "", false,
                   FdForm::kFirstRelease},
        CommandRow{" send 123 1 11 ", Verb::kSend, Frame(0x123, {0x11}), 0, "", false, FdForm::kFirstRelease},
        CommandRow{" add 1 0 123 8 11 22 33 44 55 66 77 88 ", Verb::kAdd,
                   Frame(0x123, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}), 1000000, ""},
        CommandRow{" add 0 20000 123 4 42 42 42 42 ", Verb::kAdd, Frame(0x123, {0x42, 0x42, 0x42, 0x42}), 20000, ""},
        CommandRow{" update 123 3 11 22 33 ", Verb::kUpdate, Frame(0x123, {0x11, 0x22, 0x33}), 0, ""},
        CommandRow{" delete 123 ", Verb::kDelete, Frame(0x123, {}), 0, ""},
        CommandRow{" subscribe 0 100000 123 ", Verb::kSubscribe, Frame(0x123, {}), 100000, ""},
        CommandRow{" unsubscribe 1ABCDEF0 ", Verb::kUnsubscribe, Frame(0x1ABCDEF0 | kIdExtended, {}), 0, ""},
        CommandRow{" filter 1 500000 123 1 FF ", Verb::kFilter, Frame(0x123, {0xFF}), 1500000, ""}));

struct RefusedRow {
    const char* text;
    const char* error;
    FdForm form = FdForm::kCommon;
};

void PrintTo(const RefusedRow& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class Refused : public testing::TestWithParam<RefusedRow> {};

TEST_P(Refused, WithAReason) {
    Command command;
    std::string error;
    EXPECT_FALSE(ParseCommand(GetParam().text, GetParam().form, command, error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refused,
    testing::Values(RefusedRow{"", "empty"}, RefusedRow{"  ", "empty"},
                    RefusedRow{" frobnicate ", "unknown command 'frobnicate'"},
                    RefusedRow{" open ", "takes 1 field"}, RefusedRow{" open a b ", "takes 1 field"},
                    RefusedRow{" rawmode now ", "takes 0 field"},
                    RefusedRow{" txmarks 1 ", "takes 0 field"},
                    RefusedRow{" counters all ", "'counters' takes no field, or the word names"},
                    RefusedRow{" counters names 1 ", "takes 0 field"},
                    RefusedRow{" statistics ", "takes 1 field"},
                    RefusedRow{" statistics 1s ", "malformed interval '1s' (milliseconds)"},
                    RefusedRow{" statistics 86400001 ", "malformed interval"},
                    RefusedRow{" send ", "identifier and length are missing"},
                    RefusedRow{" send 12G 1 00 ", "malformed identifier '12G'"},
                    RefusedRow{" send 123456789 0 ", "malformed identifier"},
                    RefusedRow{" send 20000000 0 ", "malformed identifier"},
                    RefusedRow{" send C0000123 0 ", "malformed identifier"},
                    RefusedRow{" send 123 1 -81 ", "malformed data byte '-81'"},
                    RefusedRow{" send 123 1 -0 ", "malformed data byte '-0'"},
                    RefusedRow{" send 123 1 - ", "malformed data byte '-'"},
                    RefusedRow{" send 123 1 -100 ", "malformed data byte '-100'"},
                    RefusedRow{" send 123 9 ", "malformed length '9'"},
                    RefusedRow{" send 123 -1 ", "malformed length"},
                    RefusedRow{" send 123 2 11 ", "length 2 but 1 data bytes"},
                    RefusedRow{" send 123 1 11 22 ", "length 1 but 2 data bytes"},
                    RefusedRow{" send 123 1 123 ", "malformed data byte '123'"},
                    RefusedRow{" send 123 1 x1 ", "malformed data byte 'x1'"},
                    RefusedRow{" send 123 8 1 2 3 4 5 6 7 8 9 ", "more than 8 data bytes"},
                    RefusedRow{" sendrtr 123 ", "takes 2 field"},
                    RefusedRow{" sendrtr 123 9 ", "malformed length"},
                    RefusedRow{" fdsend 123 1 ", "identifier, flags and length are missing"},
                    RefusedRow{" fdsend 123 0 41 ", "malformed length '41'"},
                    RefusedRow{" fdsend 123 0 112233 ", "malformed length '112233'"},
                    RefusedRow{" fdsend 123 0 2 11 ", "length 2 but 1 data bytes"},
                    RefusedRow{" fdsend 123 0 1 11 22 ", "length 1 but 2 data bytes"},
                    RefusedRow{" fdsend 123 0 C 11 ", "length 12 but 1 data bytes"},
                    RefusedRow{" fdsend 123 XYZ 0 ", "malformed flags 'XYZ'"},
                    RefusedRow{" fdsend 123 4 0 ", "malformed flags '4'"},
                    RefusedRow{" fdsend 123 2 0 ", "the converter cannot send the error state indicator (ESI)"},
                    RefusedRow{" fdsend 123 3 1 11 ", "the converter cannot send the error state indicator (ESI)"},
                    RefusedRow{" fdsend 123 ", "identifier and flags are missing", FdForm::kFirstRelease},
                    RefusedRow{" fdsend 123 1 112233445566778899 ", "9 data bytes is no CAN FD length",
                               FdForm::kFirstRelease},
                    RefusedRow{" fdsend 123 XYZ 11 ", "malformed flags", FdForm::kFirstRelease},
                    RefusedRow{" fdsend 123 2 11 ", "(ESI)", FdForm::kFirstRelease},
                    RefusedRow{" add 1 ", "the interval is missing"},
                    RefusedRow{" add x 0 123 0 ", "malformed interval"},
                    RefusedRow{" add 99999999999 0 123 0 ", "malformed interval"},
                    RefusedRow{" subscribe 0 0 ", "takes 3 field"},
                    RefusedRow{" delete ", "takes 1 field"}));

// < fdsend ID FLAGS LEN DATA >: LEN bytes given, carried padded with zeros
// to the CAN FD length that holds them.
struct FdLengthRow {
    uint8_t given;
    uint8_t carried;
};

void PrintTo(const FdLengthRow& row, std::ostream* out) { *out << int(row.given) << " -> " << int(row.carried); }

class FdLengths : public testing::TestWithParam<FdLengthRow> {};

TEST_P(FdLengths, PadToTheNextCanFdLength) {
    const FdLengthRow& row = GetParam();
    char field[8];
    std::snprintf(field, sizeof field, "%X", row.given);
    std::string text = std::string("fdsend 1ABCDEF0 1 ") + field;
    BusFrame expected = Fd(0x1ABCDEF0 | kIdExtended, 1, {}, row.carried);
    for (uint8_t i = 0; i < row.given; ++i) {
        std::snprintf(field, sizeof field, " %02X", 0xC0 + i);
        text += field;
        expected.data[i] = static_cast<uint8_t>(0xC0 + i);
    }
    Command command;
    std::string error;
    ASSERT_TRUE(ParseCommand(text, FdForm::kCommon, command, error)) << text << ": " << error;
    EXPECT_EQ(command.verb, Verb::kFdSend);
    EXPECT_EQ(command.frame, expected) << text;
}

INSTANTIATE_TEST_SUITE_P(Rows, FdLengths,
                         testing::Values(FdLengthRow{0, 0}, FdLengthRow{1, 1}, FdLengthRow{2, 2}, FdLengthRow{3, 3},
                                         FdLengthRow{4, 4}, FdLengthRow{5, 5}, FdLengthRow{6, 6}, FdLengthRow{7, 7},
                                         FdLengthRow{8, 8}, FdLengthRow{9, 12}, FdLengthRow{11, 12},
                                         FdLengthRow{12, 12}, FdLengthRow{13, 16}, FdLengthRow{16, 16},
                                         FdLengthRow{17, 20}, FdLengthRow{20, 20}, FdLengthRow{21, 24},
                                         FdLengthRow{24, 24}, FdLengthRow{25, 32}, FdLengthRow{32, 32},
                                         FdLengthRow{33, 48}, FdLengthRow{48, 48}, FdLengthRow{49, 64},
                                         FdLengthRow{63, 64}, FdLengthRow{64, 64}));

}  // namespace
}  // namespace taverlin::socketcand
