/*
 * Checks decimal text read into a 32-bit number and written back. Parsing skips leading white
 * space, takes one optional sign and stops at the first character that is not a digit, so 1.5
 * gives 1 and 0x10 gives 0. It fails when no digit is found or the digits exceed 4294967295.
 */
#include "config/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace taverlin {
namespace {

struct ParseRow {
    std::u16string text;
    bool converts;
    uint32_t number;  // when converts
};

TEST(NumberTextParse, ReadsLikeWcstoulWithBaseTen) {
    // The range applies to the digits before the sign, and a minus then negates modulo 2^32:
    // -4294967295 gives 1, while -4294967296 fails.
    const ParseRow rows[] = {
        {u"0", true, 0},
        {u"9600", true, 9600},
        {u"115200", true, 115200},
        {u"007", true, 7},
        {u"0x1C200", true, 0},
        {u"0x10", true, 0},
        {u"1.5", true, 1},
        {u" 9600 ; comment", true, 9600},
        {u"\t\n\v\f\r 42", true, 42},
        {u"12abc", true, 12},
        {u"+5", true, 5},
        {u"-1", true, 4294967295u},
        {u"-0", true, 0},
        {u"-4294967295", true, 1},
        {u"  -2", true, 4294967294u},
        {u"65544", true, 65544},
        {u"4294967295", true, 4294967295u},
        {u"00000000004294967295", true, 4294967295u},
        {u"4294967296", false, 0},
        {u"-4294967296", false, 0},
        {u"99999999999999999999999", false, 0},
        {u"", false, 0},
        {u"   ", false, 0},
        {u"abc", false, 0},
        {u"+", false, 0},
        {u"-", false, 0},
        {u"+-5", false, 0},
        {u"--5", false, 0},
        {u"- 5", false, 0},
        {u".5", false, 0},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.text));
        // No row expects this value, so it shows that a failed parse leaves the output untouched.
        uint32_t number = 12345;
        EXPECT_EQ(ParseDecimal(row.text, number), row.converts);
        EXPECT_EQ(number, row.converts ? row.number : 12345u);
    }
}

struct DecimalRow {
    uint32_t number;
    std::u16string text;
};

TEST(NumberTextDecimal, WritesTheDigits) {
    const DecimalRow rows[] = {
        {0, u"0"}, {2, u"2"}, {10, u"10"}, {115200, u"115200"}, {4294967295u, u"4294967295"},
    };
    for (const DecimalRow& row : rows) {
        EXPECT_EQ(DecimalText(row.number), row.text);
        uint32_t back = 0;
        EXPECT_TRUE(ParseDecimal(row.text, back));
        EXPECT_EQ(back, row.number);
    }
}

}  // namespace
}  // namespace taverlin
