// The monitor's token: random and new at each start, or the first line of
// --http-token-file, refused when a URL could not carry it as it is.
#include "server/monitor/monitor_token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace taverlin::server::monitor {
namespace {

struct FileRow {
    const char* name;
    bool file;
    std::string content;
    bool ok;
    const char* token;  // when ok; else what the error says
};

const FileRow kFileRows[] = {
    {"a line", true, "s3cr3t-Token_1.~\n", true, "s3cr3t-Token_1.~"},
    {"a Windows line with spaces after it", true, "abcdef \r\nsecond line\r\n", true, "abcdef"},
    {"no line end", true, "abcdef", true, "abcdef"},
    {"no file", false, "", false, "cannot read"},
    {"an empty file", true, "", false, "holds no token"},
    {"an empty first line", true, "\nabcdef\n", false, "holds no token"},
    {"characters a URL would escape", true, "abc def&x\n", false, "must be 1-256"},
    {"too long", true, std::string(257, 'a') + "\n", false, "must be 1-256"},
};

TEST(MonitorToken, FromAFile) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "taverlin-monitor-token-test";
    for (const FileRow& row : kFileRows) {
        std::filesystem::remove(path);
        if (row.file) std::ofstream(path, std::ios::binary) << row.content;
        std::string token;
        std::string error;
        ASSERT_EQ(MakeToken(path.string(), token, error), row.ok) << row.name << ": " << error;
        if (row.ok)
            EXPECT_EQ(token, row.token) << row.name;
        else
            EXPECT_NE(error.find(row.token), std::string::npos) << row.name << ": " << error;
    }
    std::filesystem::remove(path);
}

TEST(MonitorToken, RandomIs128BitsInHexAndNewEachTime) {
    std::string first;
    std::string second;
    std::string error;
    ASSERT_TRUE(MakeToken("", first, error)) << error;
    ASSERT_TRUE(MakeToken("", second, error)) << error;
    EXPECT_EQ(first.size(), kTokenBytes * 2);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_NE(first, second);
}

}  // namespace
}  // namespace taverlin::server::monitor
