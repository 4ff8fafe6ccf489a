// taverlin-server's options for the monitor page: --http, --http-read-only,
// --http-host, --http-token-file and --http-no-token.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/server_options.h"

namespace taverlin::server {
namespace {

struct HttpRow {
    std::vector<const char*> words;  // before PORT and CONFIG.ini
    bool ok;
    const char* host;  // when ok; else what the error says
    uint16_t port;
    bool read_only;
};

const HttpRow kRows[] = {
    {{}, true, "127.0.0.1", 0, false},
    {{"--http", "8080"}, true, "127.0.0.1", 8080, false},
    {{"--http", "0"}, true, "127.0.0.1", 0, false},
    {{"--http", "0.0.0.0:8080", "--http-read-only"}, true, "0.0.0.0", 8080, true},
    {{"--http", "[::1]:8081"}, true, "::1", 8081, false},
    {{"--http", "65536"}, false, "--http needs [HOST:]PORT", 0, false},
    {{"--http", "host"}, false, "--http needs [HOST:]PORT", 0, false},
    {{"--http"}, false, "needs a value", 0, false},
    {{"--http-read-only"}, false, "--http-read-only needs --http", 0, false},
    {{"--http-host", "vm.lab"}, false, "--http-host needs --http", 0, false},
    {{"--http-token-file", "t"}, false, "--http-token-file needs --http", 0, false},
    {{"--http-no-token"}, false, "--http-no-token needs --http", 0, false},
    {{"--http", "8080", "--http-host", "vm:80"}, false, "--http-host needs a host name", 0, false},
    {{"--http", "8080", "--http-host", ".lab"}, false, "--http-host needs a host name", 0, false},
    {{"--http", "8080", "--http-no-token", "--http-token-file", "t"}, false, "contradict", 0, false},
};

struct TokenRow {
    std::vector<const char*> words;
    std::vector<std::string> names;
    const char* token_file;
    bool no_token;
};

const TokenRow kTokenRows[] = {
    {{"--http", "8080"}, {}, "", false},
    {{"--http", "8080", "--http-host", "vm.lab.example", "--http-host", "Monitor"}, {"vm.lab.example", "Monitor"}, "",
     false},
    {{"--http", "8080", "--http-token-file", "/etc/taverlin/token"}, {}, "/etc/taverlin/token", false},
    {{"--http", "8080", "--http-no-token"}, {}, "", true},
};

TEST(MonitorServerOptions, HttpAddressAndReadOnly) {
    for (const HttpRow& row : kRows) {
        std::vector<const char*> argv = {"taverlin-server"};
        argv.insert(argv.end(), row.words.begin(), row.words.end());
        // After a bare --http, PORT would be taken for its value.
        const bool dangling = !row.words.empty() && std::string(row.words.back()) == "--http";
        // PORT and CONFIG.ini are left out after a bare --http, so that it is the last word and
        // its missing value is what gets refused.
        if (!dangling) {
            argv.push_back("3");
            argv.push_back("c.ini");
        }
        ServerOptions options;
        std::string error;
        const std::string name = row.words.empty() ? "(none)" : row.words[0] + std::string(" ...");
        ASSERT_EQ(ParseServerOptions(static_cast<int>(argv.size()), argv.data(), options, error), row.ok)
            << name << ": " << error;
        if (!row.ok) {
            // For a refused row `host` holds a part of the expected message, and the options are
            // not looked at.
            EXPECT_NE(error.find(row.host), std::string::npos) << name << ": " << error;
            continue;
        }
        // The accepted rows that have words all contain --http. Port 0 is accepted as a value, so
        // `http` and not the port tells whether the option was given.
        EXPECT_EQ(options.http, !row.words.empty()) << name;
        EXPECT_EQ(options.http_host, row.host) << name;
        EXPECT_EQ(options.http_port, row.port) << name;
        EXPECT_EQ(options.http_read_only, row.read_only) << name;
    }
}

TEST(MonitorServerOptions, NamesAndToken) {
    for (const TokenRow& row : kTokenRows) {
        std::vector<const char*> argv = {"taverlin-server"};
        argv.insert(argv.end(), row.words.begin(), row.words.end());
        argv.push_back("3");
        argv.push_back("c.ini");
        ServerOptions options;
        std::string error;
        ASSERT_TRUE(ParseServerOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
        EXPECT_EQ(options.http_names, row.names);
        EXPECT_EQ(options.http_token_file, row.token_file);
        EXPECT_EQ(options.http_no_token, row.no_token);
    }
}

TEST(MonitorServerOptions, DbcFiles) {
    struct Row {
        std::vector<const char*> words;
        bool ok;
        std::vector<std::pair<std::string, std::string>> files;  // bus, path; else the error's words
    };
    const Row rows[] = {
        {{"--dbc", "a.dbc", "--dbc", "can0=b.dbc"}, true, {{"", "a.dbc"}, {"can0", "b.dbc"}}},
        {{"--dbc", "dir/x=y.dbc"}, true, {{"", "dir/x=y.dbc"}}},
        {{"--dbc", "C:\\dbc\\a=b.dbc"}, true, {{"", "C:\\dbc\\a=b.dbc"}}},
        {{"--dbc", "can1=a.dbc"}, false, {{"", "serves no bus 'can1'"}}},
    };
    for (const Row& row : rows) {
        std::vector<const char*> argv = {"taverlin-server", "--http", "0"};
        argv.insert(argv.end(), row.words.begin(), row.words.end());
        argv.push_back("3");
        argv.push_back("c.ini");
        ServerOptions options;
        std::string error;
        ASSERT_EQ(ParseServerOptions(static_cast<int>(argv.size()), argv.data(), options, error), row.ok)
            << row.words[1] << ": " << error;
        if (!row.ok) {
            EXPECT_NE(error.find(row.files[0].second), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(options.dbc_files.size(), row.files.size());
        for (size_t i = 0; i < row.files.size(); ++i) {
            EXPECT_EQ(options.dbc_files[i].bus, row.files[i].first);
            EXPECT_EQ(options.dbc_files[i].path, row.files[i].second);
        }
    }
    const char* without_http[] = {"taverlin-server", "--dbc", "a.dbc", "3", "c.ini"};
    ServerOptions options;
    std::string error;
    EXPECT_FALSE(ParseServerOptions(5, without_http, options, error));
    EXPECT_EQ(error, "--dbc needs --http");
}

}  // namespace
}  // namespace taverlin::server
