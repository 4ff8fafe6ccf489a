// Who may connect to the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/allow_list.h"

namespace taverlin::server {
namespace {

struct AllowRow {
    std::vector<std::string> entries;
    const char* client;
    bool allowed;
};

void PrintTo(const AllowRow& row, std::ostream* out) { *out << row.client; }

class Allow : public testing::TestWithParam<AllowRow> {};

TEST_P(Allow, Client) {
    AllowList list;
    std::string error;
    // Every entry of a row must parse, or the row ends here with the reason instead of testing a
    // shorter list.
    for (const std::string& entry : GetParam().entries) ASSERT_TRUE(list.Add(entry, error)) << error;
    EXPECT_EQ(list.Allows(asio::ip::make_address(GetParam().client)), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Allow,
    testing::Values(AllowRow{{}, "203.0.113.9", true}, AllowRow{{"192.168.1.0/24"}, "192.168.1.7", true},
                    AllowRow{{"192.168.1.0/24"}, "192.168.2.7", false},
                    AllowRow{{"192.168.1.0/23"}, "192.168.0.255", true},
                    AllowRow{{"10.0.0.1"}, "10.0.0.1", true}, AllowRow{{"10.0.0.1"}, "10.0.0.2", false},
                    AllowRow{{"10.1.2.3/0"}, "8.8.8.8", true},
                    AllowRow{{"10.0.0.0/8", "::1/128"}, "::1", true},
                    AllowRow{{"10.0.0.0/8"}, "::ffff:10.9.9.9", true},
                    AllowRow{{"10.0.0.0/8"}, "::1", false},
                    AllowRow{{"fd00::/8"}, "fd12:3456::1", true}, AllowRow{{"fd00::/8"}, "fe80::1", false},
                    AllowRow{{"127.0.0.1/25"}, "127.0.0.127", true},
                    AllowRow{{"127.0.0.1/25"}, "127.0.0.128", false}));

// The prefix must be a number no larger than the address has bits, 32 or 128, and "0008" is
// refused although its value would fit.
TEST(Allow, MalformedEntries) {
    for (const char* text : {"", "/8", "10.0.0.0/", "10.0.0.0/33", "::1/129", "10.0.0.0/x", "host/8", "10.0.0/8",
                             "10.0.0.0/0008"}) {
        AllowList list;
        std::string error;
        EXPECT_FALSE(list.Add(text, error)) << text;
        EXPECT_NE(error.find("ADDRESS/PREFIX"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace taverlin::server
