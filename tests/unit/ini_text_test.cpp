/*
 * Checks the two steps that take INI text apart: NextPiece, which finds the span up to a
 * separator, and TrimSpaces, which narrows a span. Both give positions into the text, so Copy
 * needs the same string.
 */
#include "config/ini_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taverlin {
namespace {

// Every piece of the whole text, as the parser walks them.
std::vector<std::u16string> SplitText(const std::u16string& text, char16_t separator) {
    std::vector<std::u16string> pieces;
    // A separator at the very end leaves `from` equal to the size, and one more call then gives
    // the final empty piece: "a\rb\r" gives "a", "b" and "".
    for (size_t from = 0;;) {
        const TextSpan piece = NextPiece(text, from, text.size(), separator);
        pieces.push_back(piece.Copy(text));
        if (piece.end >= text.size()) return pieces;
        from = piece.end + 1;
    }
}

struct SplitRow {
    std::u16string text;
    char16_t separator;
    std::vector<std::u16string> pieces;
};

// Line feeds are dropped only at the start of a piece. This makes CR LF work with CR as separator,
// while "a\nb\nc" stays one piece.
TEST(IniTextSplit, GivesOneMorePieceThanSeparatorsAndDropsLeadingLineFeeds) {
    const SplitRow rows[] = {
        {u"", u'\r', {u""}},
        {u"abc", u'\r', {u"abc"}},
        {u"\r", u'\r', {u"", u""}},
        {u"a\rb\r", u'\r', {u"a", u"b", u""}},
        {u"a\r\nb\r\n", u'\r', {u"a", u"b", u""}},
        {u"a\r\r\nb", u'\r', {u"a", u"", u"b"}},
        {u"a\nb\nc", u'\r', {u"a\nb\nc"}},
        {u"\n\n\na", u'\r', {u"a"}},
        {u"a\r\n\nb\nc", u'\r', {u"a", u"b\nc"}},
        {u"a\r\n", u'\r', {u"a", u""}},
        {u"a=b=c", u'=', {u"a", u"b", u"c"}},
        {u"baud", u'=', {u"baud"}},
        {u"=", u'=', {u"", u""}},
        {u"k=\nv", u'=', {u"k", u"v"}},
        {u" k =\tv ", u'=', {u" k ", u"\tv "}},
    };
    for (const SplitRow& row : rows) {
        EXPECT_EQ(SplitText(row.text, row.separator), row.pieces);
    }
}

struct TrimRow {
    std::u16string text;
    std::u16string trimmed;
};

// Only U+0020 counts as a space; a tab, line break or ideographic space stays and also shields the
// spaces inside it.
TEST(IniTextTrim, RemovesOnlyOuterSpaces) {
    const TrimRow rows[] = {
        {u"", u""},
        {u"   ", u""},
        {u"baud", u"baud"},
        {u"  baud  ", u"baud"},
        {u" a b ", u"a b"},
        {u"\tbaud\t", u"\tbaud\t"},
        {u" \tbaud \n", u"\tbaud \n"},
        {u"[UART] \r", u"[UART] \r"},
        {u"\x3000x\x3000", u"\x3000x\x3000"},
    };
    for (const TrimRow& row : rows) {
        EXPECT_EQ(TrimSpaces(row.text, TextSpan{0, row.text.size()}).Copy(row.text), row.trimmed);
    }
}

}  // namespace
}  // namespace taverlin
