/*
 * Runs NarrowToWide over a table of byte strings and compares each result with the expected UTF-16
 * text, from plain ASCII to surrogate pairs, malformed input and embedded NULs.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace taverlin::platform {
namespace {

struct Utf8Row {
    const char* what;
    // Carries its own length, so rows built with an explicit size keep the bytes after a NUL.
    std::string bytes;
    std::u16string wide;
};

TEST(Utf8TextNarrowToWide, DecodesUtf8AndReplacesEachBadSequence) {
    // A sequence cut short gives one U+FFFD for its valid beginning, as E2 82 does, while C0 AF
    // gives two because C0 can never start a sequence. Some literals are split after a hex escape,
    // since a following letter such as b would be read as another hex digit.
    const Utf8Row rows[] = {
        {"ASCII", "baud=9600", u"baud=9600"},
        {"two bytes", "konfiguration-\xC3\xA4.ini", u"konfiguration-\x00E4.ini"},
        {"three bytes", "\xE2\x82\xAC", u"\x20AC"},
        {"four bytes to a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"byte-order mark", "\xEF\xBB\xBF[UART]", u"\xFEFF[UART]"},
        {"lone continuation", "a\x80" "b", u"a\xFFFD" u"b"},
        {"two lone continuations", "\x80\xBF", u"\xFFFD\xFFFD"},
        {"overlong lead bytes", "\xC0\xAF", u"\xFFFD\xFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\xFFFD\xFFFD\xFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"invalid lead bytes", "\xF5\xFF\xFE", u"\xFFFD\xFFFD\xFFFD"},
        {"truncated at the end", "a\xE2\x82", u"a\xFFFD"},
        {"truncated before ASCII", "\xF0\x9F\x98" "a", u"\xFFFD" u"a"},
        {"truncated before a new lead", "\xC3\xE2\x82\xAC", u"\xFFFD\x20AC"},
        {"NUL ends the text", std::string("ab\0cd", 5), u"ab"},
        {"NUL inside a sequence", std::string("\xE2\x82\0\xAC", 4), u"\xFFFD"},
        {"Latin-1 is not UTF-8", "\xE4" "a", u"\xFFFD" u"a"},
    };
    for (const Utf8Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(NarrowToWide(row.bytes.data(), row.bytes.size()), row.wide);
    }
}

}  // namespace
}  // namespace taverlin::platform
