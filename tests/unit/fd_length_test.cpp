/*
 * Checks the conversions between a data length and the four-bit CAN FD length code with tables,
 * then runs each code through both directions.
 */
#include "frame/fd_length.h"

#include <gtest/gtest.h>

namespace taverlin {
namespace {

struct LengthRow {
    uint8_t length;
    uint8_t code;
    uint8_t effective;
};

TEST(FdLengthTest, LengthToCodeAndEffectiveLength) {
    // Lengths 9 to 11 rise to 12, the first size past 8. From 12 on, a length between two sizes
    // falls to the lower one: 47 gives code 13 and so 32. Anything above 64 counts as 64.
    const LengthRow rows[] = {
        {0, 0, 0},    {1, 1, 1},    {7, 7, 7},    {8, 8, 8},    {9, 9, 12},   {11, 9, 12},
        {12, 9, 12},  {13, 9, 12},  {15, 9, 12},  {16, 10, 16}, {19, 10, 16}, {20, 11, 20},
        {23, 11, 20}, {24, 12, 24}, {31, 12, 24}, {32, 13, 32}, {47, 13, 32}, {48, 14, 48},
        {63, 14, 48}, {64, 15, 64}, {65, 15, 64}, {100, 15, 64}, {255, 15, 64},
    };
    for (const LengthRow& row : rows) {
        EXPECT_EQ(FdLengthToCode(row.length), row.code) << "len " << unsigned{row.length};
        EXPECT_EQ(FdEffectiveLength(row.length), row.effective) << "len " << unsigned{row.length};
    }
}

struct CodeRow {
    uint8_t code;
    uint8_t length;
};

TEST(FdLengthTest, CodeToLength) {
    const CodeRow rows[] = {
        {0, 0},   {1, 1},   {5, 5},   {8, 8},   {9, 12},  {10, 16}, {11, 20},
        {12, 24}, {13, 32}, {14, 48}, {15, 64},
        {0x19, 12}, {0xF0, 0}, {0xFF, 64},  // only the low four bits count
    };
    for (const CodeRow& row : rows) {
        EXPECT_EQ(FdCodeToLength(row.code), row.length) << "code " << unsigned{row.code};
    }
}

// Going from code to length and back must lose nothing, for example 13 to 32 to 13.
TEST(FdLengthTest, EveryValidLengthMapsToItself) {
    for (uint8_t code = 0; code < 16; ++code) {
        EXPECT_EQ(FdLengthToCode(FdCodeToLength(code)), code) << "code " << unsigned{code};
    }
}

}  // namespace
}  // namespace taverlin
