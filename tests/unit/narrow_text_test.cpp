/*
 * Checks that narrow bytes become UTF-16 text up to the given length or the first NUL, whichever
 * comes first, and that a null pointer gives empty text.
 */
#include "config/ansi_to_wide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace taverlin {
namespace {

struct NarrowRow {
    const char* what;
    std::string bytes;
    uint32_t length;
    std::u16string wide;
};

// Rows that hold in every code page: ASCII, and where the text ends.
TEST(NarrowTextAnsiToWide, ConvertsTheGivenBytesUpToTheFirstNul) {
    // The length is passed apart from the bytes, so 3 of the six in abcdef give abc, while the
    // 12-byte row with a NUL at index 6 gives only its first six characters.
    const NarrowRow rows[] = {
        {"INI text", "[UART]\r\nbaud=9600\r\n", 19, u"[UART]\r\nbaud=9600\r\n"},
        {"a path", "C:\\cfg\\a.ini", 12, u"C:\\cfg\\a.ini"},
        {"no terminating NUL needed", "abcdef", 3, u"abc"},
        {"length 0", "abc", 0, u""},
        {"NUL inside the length", std::string("[UART]\0[CAN]", 12), 12, u"[UART]"},
        {"NUL first", std::string("\0abc", 4), 4, u""},
        {"control characters stay", "\t\x01\x7F", 3, u"\t\x0001\x007F"},
    };
    for (const NarrowRow& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(AnsiToWide(row.bytes.data(), row.length), row.wide);
    }
}

TEST(NarrowTextAnsiToWide, GivesEmptyTextForMissingBytes) {
    EXPECT_EQ(AnsiToWide(nullptr, 0), u"");
    EXPECT_EQ(AnsiToWide(nullptr, 16), u"");
}

}  // namespace
}  // namespace taverlin
