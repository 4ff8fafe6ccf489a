#include "frame_fit/frame_fit.h"

#include <gtest/gtest.h>

#include "common/can_text.h"
#include "test_config.h"

namespace taverlin::tools {
namespace {

using sim::Config;
using sim::Settings;

// Several losses are joined with "; ". For example 00000123#R2 in mode 1 has eight digits and is
// extended, and it is remote as well, so its text names both flags.
struct FitRow {
    const char* name;
    // Written with designated initialisers: a field a row does not name keeps its default from
    // Settings, and the named ones have to follow the order of their declaration.
    Settings settings;
    const char* frame;     // cansend syntax
    const char* expected;  // JoinLosses of the result, "" when nothing is lost
};

// CAN/can_id is 0x123 in every row unless the row says otherwise.
const FitRow kRows[] = {
    {"format_conversion_classic_whole", {.mode = 3}, "123#1122", ""},
    {"format_conversion_extended_remote_whole", {.mode = 3}, "1ABCDE00#R", ""},
    {"format_conversion_dlc_code_whole", {.mode = 3}, "123#1122334455667788_E", ""},
    {"format_conversion_fd_whole", {.mode = 3, .type = 1}, "123##1AABBCCDDEEFF00112233", ""},
    {"format_conversion_fd_on_classic_bus", {.mode = 3}, "123##1AABB",
     "a CAN FD frame on a classic CAN bus (CAN/type 0)"},
    {"format_conversion_classic_on_fd_bus_stays_classic", {.mode = 3, .type = 1}, "123#AABB", ""},
    {"transparent_classic_on_fd_bus", {.mode = 1, .type = 1}, "123#AABB",
     "a classic frame arrives as a CAN FD frame (CAN/type 1)"},
    {"transparent_matching_id_whole", {.mode = 1}, "123#1122", ""},
    {"transparent_id_from_settings", {.mode = 1, .can_id = 0x100}, "123#1122",
     "identifier 0x123 arrives as 0x100"},
    {"transparent_extended_and_remote", {.mode = 1}, "00000123#R2",
     "the extended flag is dropped; the remote flag is dropped"},
    {"transparent_standard_on_extended_settings", {.mode = 1, .format = 1}, "123#11",
     "it arrives as an extended frame"},
    {"transparent_no_data", {.mode = 1}, "123#", "nothing reaches the bus: the mode writes no bytes for it"},
    {"transparent_dlc_code", {.mode = 1}, "123#1122334455667788_E", "DLC code 14 arrives as 8"},
    {"transparent_fd_brs_from_settings", {.mode = 1, .type = 1, .brs = 0}, "123##1AABB",
     "the bit-rate switch is dropped"},
    {"transparent_fd_on_classic_bus_splits", {.mode = 1}, "123##0112233445566778899AABBCC",
     "a CAN FD frame on a classic CAN bus (CAN/type 0); length 12 arrives as 8; it is split into 2 frames"},
    {"with_id_two_bytes_whole", {.mode = 2}, "123#112233", ""},
    {"with_id_one_byte_cuts_identifier", {.mode = 2, .id_len = 1}, "456#11", "identifier 0x456 arrives as 0x56"},
    {"with_id_extended_in_two_bytes", {.mode = 2}, "001ABCDE#11",
     "identifier 0x1ABCDE arrives as 0x4DE; the extended flag is dropped"},
    {"with_id_extended_four_bytes_format_set", {.mode = 2, .format = 1, .id_len = 4}, "1ABCDE00#11", ""},
    {"modbus_whole_message", {.mode = 4, .can_id = 0}, "001#000300000001", ""},
    {"modbus_segment_identity_only", {.mode = 4}, "005#8010000100020400", ""},
    {"modbus_address_is_low_byte", {.mode = 4}, "123#000300000001", "identifier 0x123 arrives as 0x23"},
    {"modbus_rejected_header", {.mode = 4}, "001#E1", "not sent: Modbus segment header 0xE1 is not a segment type"},
    {"modbus_short_whole_message", {.mode = 4}, "001#0003",
     "not sent: the Modbus encoder refuses it (a whole message needs at least 3 bytes)"},
    {"no_mode", {.mode = 0}, "123#11", "not sent: FORWARD/mode 0 converts nothing"},
};

using LossCheck = std::vector<std::string> (*)(const BusFrame&, const ConverterConfig&);

// Shared by both directions, which differ only in the function passed as `check`.
void ExpectLosses(const FitRow& row, LossCheck check) {
    BusFrame frame;
    std::string error;
    // A failed ASSERT leaves only this function, not the calling test; that is enough because the
    // tests do nothing after the call.
    ASSERT_TRUE(ParseFrame(row.frame, frame, &error)) << error;
    EXPECT_EQ(JoinLosses(check(frame, Config(row.settings))), row.expected);
}

// Names have to be unique within one table only. The two tables share several, which is fine
// because they belong to different suites.
std::string RowName(const testing::TestParamInfo<FitRow>& info) { return info.param.name; }

class FrameFitTable : public testing::TestWithParam<FitRow> {};

// From the program to the bus. Shortened identifiers can be followed by hand: 0x456 in one byte
// leaves 0x56; 0x1ABCDE in two bytes leaves 0xBCDE, of which a standard identifier keeps the low
// 11 bits, 0x4DE. Twelve data bytes on a classic bus need two frames, and the length reported is
// 8, that of a full first frame.
TEST_P(FrameFitTable, NamesWhatIsLost) { ExpectLosses(GetParam(), FrameLosses); }

INSTANTIATE_TEST_SUITE_P(Modes, FrameFitTable, testing::ValuesIn(kRows), RowName);

// From the bus to the program: the converter's bytes, as the library reads them.
const FitRow kHostRows[] = {
    {"format_conversion_classic_whole", {.mode = 3}, "123#1122", ""},
    {"format_conversion_extended_remote_whole", {.mode = 3}, "1ABCDE00#R", ""},
    {"format_conversion_fd_whole", {.mode = 3, .type = 1}, "123##1AABBCCDDEEFF00112233", ""},
    {"format_conversion_classic_on_fd_bus", {.mode = 3, .type = 1}, "123#AABB",
     "a classic frame arrives as a CAN FD frame (CAN/type 1)"},
    {"format_conversion_classic_remote_on_fd_bus", {.mode = 3, .type = 1}, "123#R2", ""},
    // The record fits no classic record, and its zero padding is none either.
    {"format_conversion_fd_on_classic_bus", {.mode = 3}, "123##1AABB",
     "a CAN FD frame on a classic CAN bus (CAN/type 0); nothing reaches the program: the library makes no frame of "
     "the converter's bytes"},
    {"modbus_segment_alone", {.mode = 4}, "005#C20A0102", ""},
    {"transparent_whole", {.mode = 1}, "123#1122", ""},
    {"transparent_classic_on_fd_bus", {.mode = 1, .type = 1}, "123#1122",
     "a classic frame arrives as a CAN FD frame (CAN/type 1)"},
    {"with_id_two_bytes_whole", {.mode = 2}, "123#112233", ""},
    {"with_id_extended_in_two_bytes", {.mode = 2}, "001ABCDE#11",
     "identifier 0x1ABCDE arrives as 0x4DE; the extended flag is dropped"},
    {"with_id_extended_four_bytes_format_set", {.mode = 2, .format = 1, .id_len = 4}, "1ABCDE00#11", ""},
    {"modbus_whole_message", {.mode = 4}, "001#000300000001", ""},
    {"modbus_address_is_low_byte", {.mode = 4}, "123#000300000001", "identifier 0x123 arrives as 0x23"},
};

// A class of its own, although it adds nothing: a TEST_P runs with every table instantiated for
// its fixture, so a shared class would put both tables through both checks.
class HostFitTable : public testing::TestWithParam<FitRow> {};

// The same frame and settings can fare differently this way: in mode 3 with CAN/type 1, 123#AABB
// loses nothing towards the bus but reaches the program as a CAN FD frame, while the remote frame
// 123#R2 arrives whole.
TEST_P(HostFitTable, NamesWhatIsLost) { ExpectLosses(GetParam(), HostLosses); }

INSTANTIATE_TEST_SUITE_P(Modes, HostFitTable, testing::ValuesIn(kHostRows), RowName);

// What the library's write pacing holds the line for per frame: the written
// bytes at the line's character time, then the gap and the pacer's 1 ms.
struct LineRow {
    const char* name;
    Settings settings;
    uint32_t baud;
    uint16_t databit, parity, stopbit;
    uint16_t gap_ms;  // FORWARD/uart_frame_timeout
    const char* frame;
    uint64_t expected_ns;
};

const LineRow kLineRows[] = {
    {"format_conversion_13_bytes", {.mode = 3}, 115200, 8, 0, 1, 10, "123#11", 1128473 + 11000000},
    {"format_conversion_fd_69_bytes", {.mode = 3, .type = 1}, 115200, 8, 0, 1, 2, "123##1AABB", 5989584 + 3000000},
    {"transparent_two_bytes_no_gap", {.mode = 1}, 9600, 8, 0, 1, 0, "123#1122", 2083334 + 1000000},
    {"eleven_bit_characters", {.mode = 1}, 1200, 7, 1, 2, 50, "123#1122", 18333334 + 51000000},
    // A segment counts as a message of its own: address, 7 payload bytes, CRC.
    {"modbus_segment_as_a_message", {.mode = 4}, 115200, 8, 0, 1, 10, "005#8010000100020400", 868056 + 11000000},
    {"nothing_written", {.mode = 1}, 115200, 8, 0, 1, 10, "123#", 0},
    {"no_mode", {.mode = 0}, 115200, 8, 0, 1, 10, "123#11", 0},
};

class FrameLineTable : public testing::TestWithParam<LineRow> {};

TEST_P(FrameLineTable, CostsWhatThePacingHoldsTheLineFor) {
    const LineRow& row = GetParam();
    ConverterConfig config = Config(row.settings);
    config.uart.baud = row.baud;
    config.uart.databit = row.databit;
    config.uart.parity = row.parity;
    config.uart.stopbit = row.stopbit;
    config.forward.uart_frame_timeout = row.gap_ms;
    BusFrame frame;
    std::string error;
    ASSERT_TRUE(ParseFrame(row.frame, frame, &error)) << error;
    EXPECT_EQ(FrameLineNs(frame, config), row.expected_ns);
}

INSTANTIATE_TEST_SUITE_P(Lines, FrameLineTable, testing::ValuesIn(kLineRows),
                         [](const testing::TestParamInfo<LineRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace taverlin::tools
