#include "channel/frame_gap.h"

#include <gtest/gtest.h>

namespace taverlin {
namespace {

struct GapCase {
    uint32_t baud;
    uint16_t databit;
    uint16_t parity;
    uint16_t stopbit;
    uint16_t uart_frame_timeout;
    uint32_t expected_ms;
};

class FrameGapTest : public ::testing::TestWithParam<GapCase> {};

TEST_P(FrameGapTest, GapFromConfiguration) {
    const GapCase& c = GetParam();
    ConverterConfig config;
    config.uart.baud = c.baud;
    config.uart.databit = c.databit;
    config.uart.parity = c.parity;
    config.uart.stopbit = c.stopbit;
    config.forward.uart_frame_timeout = c.uart_frame_timeout;
    EXPECT_EQ(UartFrameGapMs(config), c.expected_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameGapTest,
    ::testing::Values(GapCase{115200, 8, 0, 1, 2, 2},     // the configured gap wins
                      GapCase{300, 8, 0, 1, 50, 50},      // whatever the baud rate
                      GapCase{9600, 8, 0, 1, 0, 1},       // 10 bits: 1.04 ms truncated
                      GapCase{1200, 7, 2, 2, 0, 9},       // 11 bits: 9.17 ms truncated
                      GapCase{1200, 8, 0, 1, 0, 8},       // 8.33 ms truncated
                      GapCase{115200, 8, 0, 1, 0, 1},     // below 1 ms counts as 1
                      GapCase{1200, 8, 0, 3, 0, 10},      // stop bit 3 counts 3 bits
                      GapCase{110, 8, 1, 2, 0, 109},      // 12 bits: 109.09 ms
                      GapCase{0, 8, 0, 1, 0, 1000000000}  // no baud rate: no division by 0
                      ));

}  // namespace
}  // namespace taverlin
