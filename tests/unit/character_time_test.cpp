#include "channel/character_time.h"

#include <gtest/gtest.h>

#include <ostream>

namespace taverlin {
namespace {

struct CharacterRow {
    const char* name;
    uint32_t baud;
    uint16_t databit;
    uint16_t parity;
    uint16_t stopbit;
    uint32_t line_bits;
    uint64_t count;
    uint64_t ns;  // what `count` characters take, rounded up
};

void PrintTo(const CharacterRow& row, std::ostream* out) { *out << row.name; }

class CharacterTime : public ::testing::TestWithParam<CharacterRow> {};

TEST_P(CharacterTime, BitsAndDuration) {
    const CharacterRow& row = GetParam();
    UartSettings uart;
    uart.baud = row.baud;
    uart.databit = row.databit;
    uart.parity = row.parity;
    uart.stopbit = row.stopbit;
    ASSERT_EQ(LineCharacterBits(uart), row.line_bits);
    EXPECT_EQ(CharactersNs(row.count, row.baud, row.line_bits), row.ns);
    EXPECT_EQ(CharactersWithin(row.ns, row.baud, row.line_bits), row.count) << "all have crossed by then";
    EXPECT_EQ(CharactersWithin(row.ns - 1, row.baud, row.line_bits), row.count - 1) << "not a ns earlier";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CharacterTime,
    ::testing::Values(
        // 13 x 10 bits / 115200 = 1.1284722 ms.
        CharacterRow{"record_at_115200_8n1", 115200, 8, 0, 1, 10, 13, 1128473},
        CharacterRow{"fd_record_at_921600_8n1", 921600, 8, 0, 1, 10, 69, 748698},
        CharacterRow{"one_second_of_characters", 115200, 8, 0, 1, 10, 11520, 1000000000},
        // Ten hours back to back: exact, no drift of the rounding.
        CharacterRow{"ten_hours_at_921600", 921600, 8, 0, 1, 10, uint64_t{92160} * 36000,
                     uint64_t{36000} * 1000000000},
        CharacterRow{"parity_and_two_stop_bits", 9600, 7, 2, 2, 11, 1, 1145834},
        // The port opens with one stop bit for every UART/stopbit but 2.
        CharacterRow{"stopbit_3_sends_one", 9600, 8, 0, 3, 10, 1, 1041667},
        CharacterRow{"stopbit_0_sends_one", 9600, 8, 0, 0, 10, 1, 1041667},
        CharacterRow{"five_data_bits", 1200, 5, 0, 1, 7, 2, 11666667},
        // Only the low bytes of UART/databit and UART/parity reach the port.
        CharacterRow{"databit_264_opens_8", 115200, 264, 0, 1, 10, 13, 1128473},
        CharacterRow{"parity_256_opens_none", 115200, 8, 256, 1, 10, 13, 1128473}),
    [](const auto& info) { return info.param.name; });

// The frame gap counts stop bits by their configured number; the line as
// the port opens it.
TEST(CharacterBits, CountsWhatItIsGiven) {
    EXPECT_EQ(CharacterBits(8, false, 1), 10u);
    EXPECT_EQ(CharacterBits(7, true, 2), 11u);
    EXPECT_EQ(CharacterBits(8, false, 3), 12u);
    EXPECT_EQ(CharacterBits(8, false, 0), 9u);
}

}  // namespace
}  // namespace taverlin
