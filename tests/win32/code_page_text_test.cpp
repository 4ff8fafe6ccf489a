/*
 * Checks that NarrowToWide reads bytes in the code page that the process's file functions
 * currently use, ANSI or OEM. Each row sets that choice before converting, and a guard object puts
 * the old one back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace taverlin::platform {
namespace {

// Restores the file functions' code page choice of the process.
class FileApiCodePage {
public:
    FileApiCodePage() : was_ansi_(AreFileApisANSI() != FALSE) {}
    ~FileApiCodePage() {
        if (was_ansi_) {
            SetFileApisToANSI();
        } else {
            SetFileApisToOEM();
        }
    }

private:
    bool was_ansi_;
};

struct CodePageRow {
    const char* what;
    bool oem;             // the file functions use the OEM code page
    unsigned code_page;   // the code page the row's bytes are written in
    std::string bytes;
    std::u16string wide;
};

TEST(CodePageTextNarrowToWide, FollowsTheCodePageOfTheFileFunctions) {
    const CodePageRow rows[] = {
        {"ANSI 1252 a-umlaut", false, 1252, "konfiguration-\xE4.ini", u"konfiguration-\x00E4.ini"},
        {"ANSI 1252 euro sign", false, 1252, "\x80", u"\x20AC"},
        {"OEM 437 a-umlaut", true, 437, "konfiguration-\x84.ini", u"konfiguration-\x00E4.ini"},
        {"OEM 850 a-umlaut", true, 850, "konfiguration-\x84.ini", u"konfiguration-\x00E4.ini"},
        {"NUL ends the text", false, 1252, std::string("ab\0\xE4", 4), u"ab"},
    };
    // Created before the loop because the choice is process-wide and would otherwise leak into
    // later tests, even when the test is skipped.
    const FileApiCodePage restore;
    int checked = 0;
    for (const CodePageRow& row : rows) {
        SCOPED_TRACE(row.what);
        // A row only holds under its own code page: 0x84 is a-umlaut in 437 and 850 but a
        // quotation mark in 1252. Rows for other systems are passed over.
        if ((row.oem ? GetOEMCP() : GetACP()) != row.code_page) continue;
        if (row.oem) {
            SetFileApisToOEM();
        } else {
            SetFileApisToANSI();
        }
        EXPECT_EQ(NarrowToWide(row.bytes.data(), row.bytes.size()), row.wide);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "the system's code pages are none of 1252, 437, 850";
}

}  // namespace
}  // namespace taverlin::platform
