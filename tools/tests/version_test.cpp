// Every tool answers --version with its name and the project's release, and
// does so before it looks at the rest of a command line, which could not
// run: the port named there does not exist.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "common/release_version.h"

namespace taverlin::tools {
namespace {

struct VersionRow {
    const char* name;
    std::string program;
    std::vector<std::string> before;  // arguments ahead of --version
};

void PrintTo(const VersionRow& row, std::ostream* out) { *out << row.name; }

class Version : public testing::TestWithParam<VersionRow> {};

TEST(ReleaseVersion, IsMajorMinorPatch) {
    EXPECT_TRUE(std::regex_match(kReleaseVersion, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << kReleaseVersion;
}

TEST_P(Version, NameAndReleaseOnStandardOutput) {
    const VersionRow& row = GetParam();
    std::vector<std::string> argv = {row.program};
    argv.insert(argv.end(), row.before.begin(), row.before.end());
    argv.push_back("--version");
    const Result result = RunProgram(argv, {{"TAVERLIN_COM3", "/nonexistent/ttyUSB9"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(row.name) + " " + kReleaseVersion + "\n");
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, Version,
    testing::Values(VersionRow{"taverlin-sim", TAVERLIN_SIM_PROGRAM, {}},
                    VersionRow{"taverlin-dump", TAVERLIN_DUMP_PROGRAM, {}},
                    VersionRow{"taverlin-send", TAVERLIN_SEND_PROGRAM, {"COM3", "missing.ini", "123#11"}},
                    VersionRow{"taverlin-config", TAVERLIN_CONFIG_PROGRAM, {"missing.ini"}},
                    VersionRow{"taverlin-server", TAVERLIN_SERVER_PROGRAM, {"COM3", "missing.ini"}}),
    [](const testing::TestParamInfo<VersionRow>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
}  // namespace taverlin::tools
