// The configuration check, a row per thing in an INI file that surprises a
// person: the finding it must give, and the value the library then uses.
#include "config_check/config_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace taverlin::tools {
namespace {

class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        char pattern[] = "/tmp/taverlin-config-XXXXXX";
        const int fd = mkstemp(pattern);
        path_ = pattern;
        if (fd >= 0) close(fd);
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string kCan = "[CAN]\r\n";
const std::string kForward = "[FORWARD]\r\nmode=1\r\n";

struct CheckRow {
    const char* name;
    std::string text;
    FindingLevel level;
    const char* key;   // of the finding
    const char* says;  // part of its text
    const char* value_key;
    uint32_t value;    // what the library uses for value_key
};

void PrintTo(const CheckRow& row, std::ostream* out) { *out << row.name; }

class Findings : public testing::TestWithParam<CheckRow> {};

TEST_P(Findings, SaysWhatTheLibraryMakesOfIt) {
    const CheckRow& row = GetParam();
    const TempFile file(row.text);
    const ConfigCheck check = CheckConfigFile(file.path());
    bool found = false;
    for (const ConfigFinding& finding : check.findings)
        found = found || (finding.level == row.level && finding.key == row.key &&
                          finding.text.find(row.says) != std::string::npos);
    EXPECT_TRUE(found) << FormatConfigCheck(check, file.path());
    EXPECT_EQ(check.HasErrors(), row.level == FindingLevel::kError);
    for (const KeyReading& key : check.keys) {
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
        CheckRow{"parity_code", "[UART]\r\nparity=5\r\n" + kCan + kForward, FindingLevel::kWarning, "UART/parity",
                 "is not 0 none", "UART/parity", 5},
        CheckRow{"long_identifier", "[UART]\r\n" + kCan + kForward + "can_id_len=6\r\n", FindingLevel::kWarning,
                 "FORWARD/can_id_len", "count as 4", "FORWARD/can_id_len", 6},
        CheckRow{"converter_bit_rate", "[UART]\r\n[CAN]\r\nnominal_baud=500000\r\n" + kForward, FindingLevel::kNote,
                 "CAN/nominal_baud", "the library ignores it", "CAN/type", 0},
        CheckRow{"unknown_section", "[UART]\r\n" + kCan + kForward + "[EXTRA]\r\n", FindingLevel::kWarning,
                 "[EXTRA]", "unknown section", "FORWARD/mode", 1}),
    [](const auto& info) { return info.param.name; });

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
    ASSERT_EQ(check.keys.size(), 19u);
    EXPECT_EQ(check.keys[0].key, "UART/baud");
    EXPECT_EQ(check.keys[0].value, 921600u);
    EXPECT_EQ(check.config.can.type, 1);
}

TEST(ConfigCheck, KeysAfterABadNumberAreNotRead) {
    const TempFile file("[UART]\r\nstopbit=two\r\nparity=2\r\n[CAN]\r\ntype=1\r\n[FORWARD]\r\nmode=1\r\n");
    const ConfigCheck check = CheckConfigFile(file.path());
    EXPECT_FALSE(check.loaded);
    for (const KeyReading& key : check.keys) {
        const bool before = key.key == "UART/baud" || key.key == "UART/databit" || key.key == "UART/stopbit";
        EXPECT_EQ(key.read, before) << key.key;
    }
}

TEST(ConfigCheck, LineSettingProblemsNameOnlyLineKeys) {
    const TempFile file("[UART]\r\nbaud=12345\r\n[CAN]\r\nextra=1\r\n[FORWARD]\r\nmode=1\r\n");
    const std::string problems = CheckConfigFile(file.path()).LineSettingProblems();
    EXPECT_NE(problems.find("UART/baud: 12345"), std::string::npos) << problems;
    EXPECT_EQ(problems.find("CAN/extra"), std::string::npos) << problems;
}

}  // namespace
}  // namespace taverlin::tools
