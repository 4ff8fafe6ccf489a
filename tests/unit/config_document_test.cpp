/*
 * Feeds configuration texts to ConfigDocument and checks what its queries report afterwards. Parse
 * does all the splitting into sections, keys and values; HasSection and GetValue then look names
 * up exactly, while Sections and Keys list them with the lines they came from. The tables pin down
 * odd input as firmly as regular input, so a more lenient parser would fail here.
 */
#include "config/config_document.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace taverlin {
namespace {

// A fallback no text in these rows produces: a lookup returning it means the
// entry is absent.
const std::u16string kAbsent = u"<absent>";

struct Entry {
    std::u16string section;
    std::u16string key;
    std::u16string value;  // kAbsent: the document must not hold the entry
};

struct ParseRow {
    const char* what;
    std::u16string text;
    std::vector<std::u16string> sections;         // must exist
    std::vector<std::u16string> missing_sections;  // must not exist
    std::vector<Entry> entries;
};

// Each | stands for a line end, which WithLineEnd replaces, so one text serves for CR LF, CR and
// LF.
const std::u16string kThreeSections = u"[UART]|baud=9600|[CAN]|type=1|[FORWARD]|mode=3|";

// Every | is replaced, so a text passed here can't contain one as an ordinary character.
std::u16string WithLineEnd(const std::u16string& lines, const std::u16string& end) {
    std::u16string text;
    for (const char16_t unit : lines) {
        if (unit == u'|') {
            text += end;
        } else {
            text.push_back(unit);
        }
    }
    return text;
}

// The last entry asks for a key that only CAN has, to show that a lookup stays within its section.
// The list copies kAbsent during static initialization and so has to be defined after it.
const std::vector<Entry> kThreeSectionEntries = {
    {u"UART", u"baud", u"9600"},
    {u"CAN", u"type", u"1"},
    {u"FORWARD", u"mode", u"3"},
    {u"UART", u"type", kAbsent},
};

// Both CR LF and a lone CR end a line, but a lone LF doesn't. With LF ends the whole text is
// therefore a single line that starts with a bracket but doesn't end with one, and no section
// comes out of it.
TEST(ConfigDocumentParse, BuildsTheSectionsOfTheText) {
    // Spaces are trimmed around keys but kept in values: "baud = 9600" gives key "baud" and value
    // " 9600". Tabs are not trimmed. Only the first header may have spaces around it; inside a
    // body, "  [CAN]" becomes an entry with key "[CAN]" and an empty value, and the lines after it
    // stay in the section before. Whatever precedes the first header is dropped, and a byte-order
    // mark keeps the first line from being a header. The NUL row passes its length of 10
    // explicitly, since the literal would otherwise end at the NUL.
    const ParseRow rows[] = {
        {"CR LF lines", WithLineEnd(kThreeSections, u"\r\n"), {u"UART", u"CAN", u"FORWARD"}, {},
         kThreeSectionEntries},
        {"CR lines", WithLineEnd(kThreeSections, u"\r"), {u"UART", u"CAN", u"FORWARD"}, {},
         kThreeSectionEntries},
        {"LF lines are one line", WithLineEnd(kThreeSections, u"\n"), {},
         {u"UART", u"CAN", u"FORWARD"}, {}},
        {"no final line end", u"[UART]\r\nbaud=9600", {u"UART"}, {}, {{u"UART", u"baud", u"9600"}}},
        {"empty text", u"", {}, {u""}, {}},
        {"spaces around the equals sign", u"[UART]\r\nbaud = 9600\r\n", {u"UART"}, {},
         {{u"UART", u"baud", u" 9600"}}},
        {"value kept with what follows", u"[UART]\r\nbaud= 9600 ; comment\r\n", {u"UART"}, {},
         {{u"UART", u"baud", u" 9600 ; comment"}}},
        {"tab stays in the key", u"[UART]\r\nbaud\t=9600\r\n", {u"UART"}, {},
         {{u"UART", u"baud\t", u"9600"}, {u"UART", u"baud", kAbsent}}},
        {"key without equals sign", u"[UART]\r\nbaud\r\n", {u"UART"}, {},
         {{u"UART", u"baud", u""}}},
        {"empty key", u"[UART]\r\n=5\r\n", {u"UART"}, {}, {{u"UART", u"", u"5"}}},
        {"second equals sign drops the rest", u"[X]\r\na=b=c\r\n", {u"X"}, {},
         {{u"X", u"a", u"b"}}},
        {"lines before the first header", u"; comment\r\nbaud=1\r\n[UART]\r\n", {u"UART"}, {u""},
         {{u"UART", u"baud", kAbsent}}},
        {"later key wins", u"[UART]\r\nbaud=1\r\nbaud=2\r\n", {u"UART"}, {},
         {{u"UART", u"baud", u"2"}}},
        {"later section replaces the earlier", u"[UART]\r\na=1\r\n[CAN]\r\n[UART]\r\nb=2\r\n",
         {u"UART", u"CAN"}, {},
         {{u"UART", u"a", kAbsent}, {u"UART", u"b", u"2"}}},
        {"indented first header", u"  [UART]  \r\nbaud=1\r\n", {u"UART"}, {},
         {{u"UART", u"baud", u"1"}}},
        {"indented later header is an entry",
         u"[UART]\r\nbaud=1\r\n  [CAN]\r\ntype=1\r\n[FORWARD]\r\nmode=3\r\n", {u"UART", u"FORWARD"},
         {u"CAN"},
         {{u"UART", u"[CAN]", u""}, {u"UART", u"type", u"1"}, {u"FORWARD", u"mode", u"3"}}},
        {"header with trailing space inside a body", u"[UART]\r\n[CAN] \r\n", {u"UART"}, {u"CAN"},
         {{u"UART", u"[CAN]", u""}}},
        {"header followed by a comment", u"[UART] ; serial line\r\nbaud=1\r\n", {}, {u"UART"}, {}},
        {"spaces inside the brackets", u"[ UART ]\r\nbaud=1\r\n", {u" UART "}, {u"UART"},
         {{u" UART ", u"baud", u"1"}}},
        {"empty section name", u"[]\r\nk=v\r\n", {u""}, {}, {{u"", u"k", u"v"}}},
        {"empty section", u"[UART]\r\n[CAN]\r\n", {u"UART", u"CAN"}, {}, {}},
        {"a lone bracket is no header", u"[\r\n]\r\n[X\r\n", {}, {u"", u"X"}, {}},
        {"case matters", u"[uart]\r\nBaud=1\r\n", {u"uart"}, {u"UART"},
         {{u"uart", u"baud", kAbsent}, {u"uart", u"Baud", u"1"}}},
        {"byte-order mark before the first header", u"\xFEFF[UART]\r\nbaud=1\r\n[CAN]\r\n",
         {u"CAN"}, {u"UART"}, {}},
        {"sign-extended byte-order mark", u"\xFFEF\xFFBB\xFFBF[UART]\r\n", {}, {u"UART"}, {}},
        {"body keeps blank-looking lines", u"[X]\r\n\r\n  \r\nk=v\r\n", {u"X"}, {},
         {{u"X", u"k", u"v"}, {u"X", u"", u""}}},
        {"value keeps an inner line feed", u"[X]\r\nk=a\nb\r\n", {u"X"}, {},
         {{u"X", u"k", u"a\nb"}}},
        {"NUL inside the text is ordinary", std::u16string(u"[X]\r\nk=a\0b", 10), {u"X"}, {},
         {{u"X", u"k", std::u16string(u"a\0b", 3)}}},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A new document for each row, so that no section of an earlier row can satisfy a check.
        ConfigDocument document;
        document.Parse(row.text);
        for (const std::u16string& name : row.sections) EXPECT_TRUE(document.HasSection(name));
        for (const std::u16string& name : row.missing_sections) {
            EXPECT_FALSE(document.HasSection(name));
        }
        for (const Entry& entry : row.entries) {
            // With kAbsent as the fallback, a key stored with an empty value gives "" and stays
            // distinct from a key that isn't there.
            EXPECT_EQ(document.GetValue(entry.section, entry.key, kAbsent), entry.value);
        }
    }
}

TEST(ConfigDocumentParse, ReplacesTheWholeEarlierContent) {
    ConfigDocument document;
    document.Parse(u"[UART]\r\nbaud=1\r\n");
    // Shares no section with the first text, so anything left of UART would come from a merge.
    document.Parse(u"[CAN]\r\n");
    EXPECT_FALSE(document.HasSection(u"UART"));
    EXPECT_TRUE(document.HasSection(u"CAN"));
    EXPECT_EQ(document.GetValue(u"UART", u"baud", kAbsent), kAbsent);
}

// Line numbers count from 1, and header, blank and comment lines all count.
struct PlaceRow {
    const char* what;
    std::u16string text;
    std::vector<std::pair<std::u16string, size_t>> sections;  // in line order
    std::u16string section;                                    // whose keys follow
    std::vector<std::pair<std::u16string, size_t>> keys;      // in line order
};

// Turns the names into standard pairs, which compare directly with the expected lists in the rows.
std::vector<std::pair<std::u16string, size_t>> Pairs(const std::vector<NameOnLine>& names) {
    std::vector<std::pair<std::u16string, size_t>> pairs;
    for (const NameOnLine& name : names) pairs.emplace_back(name.name, name.line);
    return pairs;
}

TEST(ConfigDocumentPlaces, ListNamesWithTheirLinesInTheTextsOrder) {
    const PlaceRow rows[] = {
        {"CR LF lines", u"[UART]\r\nparity=1\r\nbaud=9600\r\n[CAN]\r\n", {{u"UART", 1}, {u"CAN", 4}}, u"UART",
         {{u"parity", 2}, {u"baud", 3}}},
        {"lines before the first header count", u"; note\r\n\r\n[X]\r\nk=v\r\n", {{u"X", 3}}, u"X", {{u"k", 4}}},
        {"a repeated key stands where it was kept", u"[X]\r\na=1\r\nb=2\r\na=3\r\n", {{u"X", 1}}, u"X",
         {{u"b", 3}, {u"a", 4}}},
        {"a repeated section stands at its last header", u"[Z]\r\n[A]\r\n[Z]\r\nk=1\r\n", {{u"A", 2}, {u"Z", 3}},
         u"Z", {{u"k", 4}}},
        {"LF lines are one line, which is no header", u"[X]\nk=v\n", {}, u"X", {}},
        {"no such section", u"[X]\r\nk=v\r\n", {{u"X", 1}}, u"Y", {}},
    };
    for (const PlaceRow& row : rows) {
        SCOPED_TRACE(row.what);
        ConfigDocument document;
        document.Parse(row.text);
        EXPECT_EQ(Pairs(document.Sections()), row.sections);
        EXPECT_EQ(Pairs(document.Keys(row.section)), row.keys);
    }
}

struct LookupRow {
    std::u16string section;
    std::u16string key;
    std::u16string fallback;
    std::u16string value;
};

// The fallback stands in only for a missing entry: "parity=" is stored with an empty value, so its
// lookup returns "" and not "0". Names must match exactly, and a trailing space in the section or
// key is enough to miss.
TEST(ConfigDocumentGetValue, ReturnsTheStoredValueOrTheFallback) {
    ConfigDocument document;
    document.Parse(u"[UART]\r\nbaud=9600\r\nparity=\r\n[CAN]\r\n");
    const LookupRow rows[] = {
        {u"UART", u"baud", u"115200", u"9600"},
        {u"UART", u"parity", u"0", u""},
        {u"UART", u"databit", u"8", u"8"},
        {u"CAN", u"baud", u"1", u"1"},
        {u"FORWARD", u"baud", u"2", u"2"},
        {u"UART ", u"baud", u"3", u"3"},
        {u"UART", u"baud ", u"4", u"4"},
    };
    for (const LookupRow& row : rows) {
        EXPECT_EQ(document.GetValue(row.section, row.key, row.fallback), row.value);
    }
}

TEST(ConfigDocumentHasSection, IsFalseForEveryNameOfAnEmptyDocument) {
    // Never parsed, so the queries must already work on a document that was only constructed.
    const ConfigDocument document;
    // Includes the empty name, which a text can define with "[]" but which must not exist by
    // default.
    for (const char16_t* name : {u"", u"UART", u"CAN", u"FORWARD"}) {
        EXPECT_FALSE(document.HasSection(name));
        EXPECT_EQ(document.GetValue(name, u"mode", u"7"), u"7");
    }
}

}  // namespace
}  // namespace taverlin
