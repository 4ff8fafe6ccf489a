// The configuration check, a row per thing in an INI file that surprises a
// person: the finding it must give, and the value the library then uses.
#include "config_check/config_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace taverlin::tools {
namespace {

// Owns a file on disk for the length of one test: the constructor creates and fills it, the
// destructor removes it. The object has to outlive each use of its path.
class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        // mkstemp writes the unique name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/taverlin-config-XXXXXX";
        const int fd = mkstemp(pattern);
        path_ = pattern;
        // mkstemp also opens the file; the stream below opens it again by name, so this descriptor
        // is not needed.
        if (fd >= 0) close(fd);
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // it. The file is complete before the constructor returns.
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Sections that rows append so that a missing [CAN] or [FORWARD], an error in its own right, does
// not hide the finding under test. Rows about those sections spell them out instead.
const std::string kCan = "[CAN]\r\n";
const std::string kForward = "[FORWARD]\r\nmode=1\r\n";

struct CheckRow {
    const char* name;
    std::string text;
    // Also settles whether the check as a whole must report errors: it must for kError, and must
    // not for a warning or a note.
    FindingLevel level;
    const char* key;   // of the finding
    const char* says;  // part of its text
    // May name another key than the finding does. The row not_a_number has its finding on
    // UART/databit but looks at UART/parity, to show that a later key keeps 0 although the file
    // says 2.
    const char* value_key;
    uint32_t value;    // what the library uses for value_key
};

void PrintTo(const CheckRow& row, std::ostream* out) { *out << row.name; }

class Findings : public testing::TestWithParam<CheckRow> {};

// Passes when some finding has the row's level and key and contains its text. Further findings are
// allowed, as long as they don't change whether there are errors.
TEST_P(Findings, SaysWhatTheLibraryMakesOfIt) {
    const CheckRow& row = GetParam();
    const TempFile file(row.text);
    const ConfigCheck check = CheckConfigFile(file.path());
    bool found = false;
    for (const ConfigFinding& finding : check.findings)
        found = found || (finding.level == row.level && finding.key == row.key &&
                          finding.text.find(row.says) != std::string::npos);
    // The whole report is printed on failure, so the findings that did come up can be read next to
    // the one that was expected.
    EXPECT_TRUE(found) << FormatConfigCheck(check, file.path());
    // Keeps a warning or note row from passing when the same file also gives an error.
    EXPECT_EQ(check.HasErrors(), row.level == FindingLevel::kError);
    for (const KeyReading& key : check.keys) {
        // If no listed key has this name, the value is not compared and the row tests its finding
        // alone.
        if (key.key == row.value_key) {
            EXPECT_EQ(key.value, row.value) << key.key;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Findings,
    testing::Values(
        CheckRow{"letter_after_baud", "[UART]\r\nbaud=115200O\r\n" + kCan + kForward, FindingLevel::kWarning,
                 "UART/baud", "reads as 115200: the library ignores \"O\"", "UART/baud", 115200},
        CheckRow{"comment_after_number", "[UART]\r\nbaud=9600 ; fast\r\n" + kCan + kForward, FindingLevel::kWarning,
                 "UART/baud", "ignores \"; fast\"", "UART/baud", 9600},
        CheckRow{"hex_number", "[UART]\r\n" + kCan + "[FORWARD]\r\nmode=0x3\r\n", FindingLevel::kError,
                 "FORWARD/mode", "converts nothing", "FORWARD/mode", 0},
        CheckRow{"not_a_number", "[UART]\r\ndatabit=eight\r\nparity=2\r\n" + kCan + kForward, FindingLevel::kError,
                 "UART/databit", "is not a decimal number", "UART/parity", 0},
        CheckRow{"empty_value", "[UART]\r\n" + kCan + "[FORWARD]\r\nmode=\r\n", FindingLevel::kError, "FORWARD/mode",
                 "is not a decimal number", "FORWARD/mode", 0},
        CheckRow{"sixteen_bits", "[UART]\r\ndatabit=65544\r\n" + kCan + kForward, FindingLevel::kWarning,
                 "UART/databit", "the library keeps 8", "UART/databit", 8},
        CheckRow{"minus_one", "[UART]\r\nstopbit=-1\r\n" + kCan + kForward, FindingLevel::kWarning, "UART/stopbit",
                 "keeps 65535", "UART/stopbit", 65535},
        CheckRow{"unknown_key", "[UART]\r\nbaudrate=9600\r\n" + kCan + kForward, FindingLevel::kWarning,
                 "UART/baudrate", "unknown key", "UART/baud", 115200},
        CheckRow{"key_in_wrong_case", "[UART]\r\nBaud=9600\r\n" + kCan + kForward, FindingLevel::kWarning,
                 "UART/Baud", "write baud", "UART/baud", 115200},
        CheckRow{"section_in_wrong_case", "[UART]\r\n[can]\r\n" + kForward, FindingLevel::kError, "[CAN]",
                 "[can] is there, but section names are upper case", "FORWARD/mode", 0},
        CheckRow{"missing_forward", "[UART]\r\n" + kCan, FindingLevel::kError, "[FORWARD]", "no section [FORWARD]",
                 "FORWARD/mode", 0},
        CheckRow{"lf_line_ends", "[UART]\n[CAN]\n[FORWARD]\nmode=1\n", FindingLevel::kError, "",
                 "LF only", "FORWARD/mode", 0},
        CheckRow{"empty_file", "", FindingLevel::kError, "", "empty", "", 0},
        CheckRow{"odd_baud", "[UART]\r\nbaud=115201\r\n" + kCan + kForward, FindingLevel::kWarning, "UART/baud",
                 "not a standard baud rate", "UART/baud", 115201},
        CheckRow{"parity_code", "[UART]\r\nparity=7\r\n" + kCan + kForward, FindingLevel::kError, "UART/parity",
                 "the port refuses it", "UART/parity", 7},
        CheckRow{"nine_data_bits", "[UART]\r\ndatabit=9\r\n" + kCan + kForward, FindingLevel::kError,
                 "UART/databit", "the port refuses it", "UART/databit", 9},
        CheckRow{"four_data_bits", "[UART]\r\ndatabit=4\r\n" + kCan + kForward, FindingLevel::kError,
                 "UART/databit", "the port refuses it", "UART/databit", 4},
        CheckRow{"long_identifier", "[UART]\r\n" + kCan + kForward + "can_id_len=6\r\n", FindingLevel::kWarning,
                 "FORWARD/can_id_len", "count as 4", "FORWARD/can_id_len", 6},
        CheckRow{"converter_bit_rate", "[UART]\r\n[CAN]\r\nnominal_baud=500000\r\n" + kForward, FindingLevel::kNote,
                 "CAN/nominal_baud", "the library ignores it", "CAN/type", 0},
        CheckRow{"header_followed_by_a_comment", "[UART] ; serial line\r\nbaud=9600\r\n" + kCan + kForward,
                 FindingLevel::kError, "[UART]",
                 "line 1 \"[UART] ; serial line\" is no header: the library takes a line as a header only when it "
                 "ends in ']'",
                 "UART/baud", 115200},
        CheckRow{"later_header_followed_by_a_comment", "[UART]\r\n[CAN] # bus\r\ntype=1\r\n" + kForward,
                 FindingLevel::kError, "[CAN]", "line 2 \"[CAN] # bus\" is no header", "CAN/type", 0},
        CheckRow{"indented_later_header", "[UART]\r\n  [CAN]\r\n" + kForward, FindingLevel::kError, "[CAN]",
                 "line 2 \"  [CAN]\" is no header: inside a section only a header without spaces around it", "", 0},
        CheckRow{"utf8_byte_order_mark", "\xEF\xBB\xBF[UART]\r\nbaud=9600\r\n" + kCan + kForward,
                 FindingLevel::kError, "[UART]",
                 "the file begins with a UTF-8 byte order mark (EF BB BF), which the library reads as text before "
                 "[UART], so line 1 is no header",
                 "UART/baud", 115200},
        CheckRow{"number_too_large_for_the_reader", "[UART]\r\nbaud=4294967296\r\n" + kCan + kForward,
                 FindingLevel::kError, "UART/baud",
                 "4294967296 is too large for UART/baud, which takes at most 4294967295: the library stops reading "
                 "here and refuses the file",
                 "UART/baud", 115200},
        CheckRow{"number_too_large_for_sixteen_bits", "[UART]\r\n" + kCan + "[FORWARD]\r\nmode=99999999999\r\n",
                 FindingLevel::kError, "FORWARD/mode",
                 "99999999999 is too large for FORWARD/mode, which takes at most 65535; the library reads no number "
                 "above 4294967295",
                 "FORWARD/mode", 0},
        CheckRow{"sixteen_bits_says_too_large", "[UART]\r\ndatabit=65544\r\n" + kCan + kForward,
                 FindingLevel::kWarning, "UART/databit", "65544 is too large for UART/databit, which takes at most 65535",
                 "UART/databit", 8},
        CheckRow{"unknown_section", "[UART]\r\n" + kCan + kForward + "[EXTRA]\r\n", FindingLevel::kWarning,
                 "[EXTRA]", "unknown section", "FORWARD/mode", 1}),
    [](const auto& info) { return info.param.name; });

TEST(ConfigCheck, FindingsCarryTheirLinesInTheFilesOrder) {
    const TempFile file("[EXTRA]\r\n[UART]\r\nstopbit=3\r\nbaud=115200O\r\n[CAN]\r\nbitrate=5\r\n"
                        "[FORWARD]\r\nmode=1\r\ncan_id_len=6\r\nBaud=1\r\n");
    const ConfigCheck check = CheckConfigFile(file.path());
    std::vector<std::pair<size_t, std::string>> found;
    for (const ConfigFinding& finding : check.findings) found.emplace_back(finding.line, finding.key);
    const std::vector<std::pair<size_t, std::string>> expected = {
        {1, "[EXTRA]"},     {3, "UART/stopbit"},       {4, "UART/baud"},
        {6, "CAN/bitrate"}, {9, "FORWARD/can_id_len"}, {10, "FORWARD/Baud"},
    };
    EXPECT_EQ(found, expected) << FormatConfigCheck(check, file.path());
    const std::string report = FormatConfigCheck(check, file.path());
    // A finding is printed as path, line, level, key and text, parted by colons, the way compilers
    // print theirs.
    EXPECT_NE(report.find(file.path() + ":3: warning: UART/stopbit: 3 is neither 1 nor 2"), std::string::npos)
        << report;
    // The report lists the readings besides the findings: the value in use, then the text as
    // written and its line.
    EXPECT_NE(report.find("UART/stopbit = 3"), std::string::npos) << report;
    EXPECT_NE(report.find("(written \"3\", line 3)"), std::string::npos) << report;
}

TEST(ConfigCheck, AWholeFileFindingHasNoLine) {
    const TempFile file("[UART]\n[CAN]\n[FORWARD]\nmode=1\n");
    const ConfigCheck check = CheckConfigFile(file.path());
    // Stops the test here if there is no finding, because front() on an empty vector is undefined.
    ASSERT_FALSE(check.findings.empty());
    EXPECT_EQ(check.findings.front().line, 0u);
    EXPECT_NE(FormatConfigCheck(check, file.path()).find(file.path() + ": error: the lines end in LF only"),
              std::string::npos);
}

// A file that cannot be opened is reported through the result like other errors, with the system's
// own text for the cause.
TEST(ConfigCheck, MissingFileGivesTheSystemsReason) {
    const ConfigCheck check = CheckConfigFile("/nonexistent/conv.ini");
    EXPECT_FALSE(check.loaded);
    EXPECT_NE(check.FirstError().find("No such file or directory"), std::string::npos) << check.FirstError();
}

TEST(ConfigCheck, AGoodFileIsAcceptedWithEveryKeyListed) {
    const TempFile file("[UART]\r\nbaud=921600\r\n[CAN]\r\ntype=1\r\n[FORWARD]\r\nmode=3\r\n");
    const ConfigCheck check = CheckConfigFile(file.path());
    EXPECT_TRUE(check.loaded);
    EXPECT_TRUE(check.findings.empty()) << FormatConfigCheck(check, file.path());
    // The file sets three keys, yet 19 are listed: a key missing from the file still gets its
    // reading. This also has to hold before keys[0] is used below.
    ASSERT_EQ(check.keys.size(), 19u);
    EXPECT_EQ(check.keys[0].key, "UART/baud");
    EXPECT_EQ(check.keys[0].value, 921600u);
    // The parsed configuration is checked too, not only the list of readings made for the report.
    EXPECT_EQ(check.config.can.type, 1);
}

// The library reads its keys in a fixed order and stops at the first it cannot convert. Here that
// is stopbit, so parity=2 is not read although it is valid, and neither is anything in [CAN] or
// [FORWARD].
TEST(ConfigCheck, KeysAfterABadNumberAreNotRead) {
    const TempFile file("[UART]\r\nstopbit=two\r\nparity=2\r\n[CAN]\r\ntype=1\r\n[FORWARD]\r\nmode=1\r\n");
    const ConfigCheck check = CheckConfigFile(file.path());
    EXPECT_FALSE(check.loaded);
    for (const KeyReading& key : check.keys) {
        // baud and databit count as read although the file does not mention them, and so does
        // stopbit itself, where the reading stopped.
        const bool before = key.key == "UART/baud" || key.key == "UART/databit" || key.key == "UART/stopbit";
        EXPECT_EQ(key.read, before) << key.key;
    }
}

// The file has one odd value in [UART] and one unknown key in [CAN]; only the first may reach the
// text about the serial line.
TEST(ConfigCheck, LineSettingProblemsNameOnlyLineKeys) {
    const TempFile file("[UART]\r\nbaud=12345\r\n[CAN]\r\nextra=1\r\n[FORWARD]\r\nmode=1\r\n");
    // The string is held by value, so it stays valid after the temporary check result is gone.
    const std::string problems = CheckConfigFile(file.path()).LineSettingProblems();
    EXPECT_NE(problems.find("UART/baud: 12345"), std::string::npos) << problems;
    EXPECT_EQ(problems.find("CAN/extra"), std::string::npos) << problems;
}

}  // namespace
}  // namespace taverlin::tools
