/*
 * Checks how ReadIniFile turns a file's bytes into UTF-16 text, which sizes it takes and what it
 * does with paths it cannot read. Each test writes real files into a scratch directory and reads
 * them back.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scratch_directory.h"

namespace taverlin {
namespace {

using test::ScratchDirectory;

// Put into the output before a call that may fail, to show that a failed read leaves the caller's
// text alone.
const std::u16string kUntouched = u"untouched";

struct FileRow {
    const char* what;
    std::string bytes;
    bool reads;
    std::u16string text;  // when it reads
};

// Each byte becomes one char16_t with its sign extended, so 0x80 turns into 0xFF80 and nothing is
// decoded as UTF-8. A file that starts with NUL reads as empty text, whereas an empty file fails.
// Rows with a NUL give the string's length, since a plain literal would end there.
TEST(IniFileRead, ReadsFilesOfOneByteUpToOneMebibyteLessOne) {
    const FileRow rows[] = {
        {"INI text", "[UART]\r\nbaud=9600\r\n", true, u"[UART]\r\nbaud=9600\r\n"},
        {"one byte", "x", true, u"x"},
        {"empty file", "", false, u""},
        {"largest size", std::string(kMaxIniFileBytes, 'a'), true,
         std::u16string(kMaxIniFileBytes, u'a')},
        {"one mebibyte", std::string(kMaxIniFileBytes + 1, 'a'), false, u""},
        {"NUL ends the text", std::string("[UART]\0[CAN]", 12), true, u"[UART]"},
        {"NUL first", std::string("\0abc", 4), true, u""},
        {"bytes are sign-extended", "\x41\x7F\x80\xFF", true, u"\x0041\x007F\xFF80\xFFFF"},
        {"byte-order mark", "\xEF\xBB\xBF[UART]", true, u"\xFFEF\xFFBB\xFFBF[UART]"},
        {"UTF-8 stays bytes", "\xC3\xA4", true, u"\xFFC3\xFFA4"},
    };
    ScratchDirectory directory;
    for (const FileRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::u16string path = directory.Write(u"config.ini", row.bytes);
        std::u16string text = kUntouched;
        EXPECT_EQ(ReadIniFile(path, text), row.reads);
        const std::u16string& expected = row.reads ? row.text : kUntouched;
        EXPECT_EQ(text.size(), expected.size());
        // Compared as a bool, so that a mismatch in the largest row does not print a megabyte of
        // text.
        EXPECT_TRUE(text == expected);
    }
}

TEST(IniFileRead, OpensANameWithNonAsciiLetters) {
    ScratchDirectory directory;
    const std::u16string path = directory.Write(u"konfiguration-\x00E4.ini", "[CAN]\r\n");
    std::u16string text;
    EXPECT_TRUE(ReadIniFile(path, text));
    EXPECT_EQ(text, u"[CAN]\r\n");
}

TEST(IniFileRead, FailsForWhatIsNoReadableFile) {
    ScratchDirectory directory;
    directory.Write(u"present.ini", "[UART]\r\n");
    const std::u16string paths[] = {
        directory.WidePathOf(u"missing.ini"),
        directory.WidePathOf(u"present.ini.bak"),
        directory.WidePathOf(u""),  // the directory itself
        u"",
    };
    for (const std::u16string& path : paths) {
        SCOPED_TRACE(::testing::PrintToString(path));
        std::u16string text = kUntouched;
        EXPECT_FALSE(ReadIniFile(path, text));
        EXPECT_EQ(text, kUntouched);
    }
}

}  // namespace
}  // namespace taverlin
