// Which requests the monitor serves: its own pages and tools that hold the
// token, not pages from elsewhere, nor names rebound to this machine.
#include "server/monitor/request_guard.h"

#include <gtest/gtest.h>

namespace taverlin::server::monitor {
namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kCookie = "taverlin-monitor-8080";

struct GuardRow {
    const char* name;
    const char* host;
    const char* origin;  // null: no Origin header
    std::string target;
    std::string cookie;
    bool served;
    bool token_in_query;
};

const std::string kRight = std::string("/?token=") + kToken;
const std::string kRightCookie = std::string(kCookie) + "=" + kToken;

const GuardRow kHostRows[] = {
    {"a tool by address", "127.0.0.1:8080", nullptr, kRight, "", true, true},
    {"the page itself", "127.0.0.1:8080", "http://127.0.0.1:8080", kRight, "", true, true},
    {"IPv6 loopback", "[::1]:8080", "http://[::1]:8080", kRight, "", true, true},
    {"IPv6 with a zone", "[fe80::1%25eth0]:8080", nullptr, kRight, "", true, true},
    {"no port", "127.0.0.1", nullptr, kRight, "", true, true},
    {"a tunnel's other port", "127.0.0.1:2222", "http://127.0.0.1:2222", kRight, "", true, true},
    {"localhost", "localhost:8080", "http://localhost:8080", kRight, "", true, true},
    {"localhost in capitals with its dot", "LocalHost.:8080", "http://localhost.:8080", kRight, "", true,
     true},
    {"the machine's name", "bench-pc:8080", "http://bench-pc:8080", kRight, "", true, true},
    {"the machine's full name", "Bench-PC.lab.example:8080", "http://bench-pc.lab.example:8080", kRight, "",
     true, true},
    {"a name given with --http-host", "monitor.example.org:443", nullptr, kRight, "", true, true},
    {"a LAN address", "192.168.1.20:8080", "http://192.168.1.20:8080", kRight, "", true, true},
    {"a foreign origin", "127.0.0.1:8080", "http://evil.example", kRight, "", false, false},
    {"another port's origin", "127.0.0.1:8080", "http://127.0.0.1:9090", kRight, "", false, false},
    {"https is another origin", "127.0.0.1:8080", "https://127.0.0.1:8080", kRight, "", false, false},
    {"an opaque origin", "127.0.0.1:8080", "null", kRight, "", false, false},
    {"a rebound name", "evil.example:8080", "http://evil.example:8080", kRight, "", false, false},
    {"a rebound name without origin", "evil.example:8080", nullptr, kRight, "", false, false},
    {"the machine's name in a foreign domain", "bench-pc.evil.example:8080", nullptr, kRight, "", false,
     false},
    {"a name that begins like the machine's", "bench-pc-evil.example:8080", nullptr, kRight, "", false,
     false},
    {"a sub-name of localhost", "x.localhost:8080", nullptr, kRight, "", false, false},
    {"two trailing dots", "localhost..:8080", nullptr, kRight, "", false, false},
    {"an address beyond 255", "127.0.0.256:8080", nullptr, kRight, "", false, false},
    {"an address of three parts", "127.0.1:8080", nullptr, kRight, "", false, false},
    {"a name in brackets", "[evil.example]:8080", nullptr, kRight, "", false, false},
    {"a port that is not a number", "127.0.0.1:80x", nullptr, kRight, "", false, false},
    {"no host", "", nullptr, kRight, "", false, false},
};

const std::string kFeedRight = std::string("/feed?token=") + kToken;
const std::string kWrong = "/?token=0123456789abcdef0123456789abcdee";
const std::string kWrongCookie = std::string(kCookie) + "=0123456789abcdef0123456789abcdee";
const std::string kOtherPortCookie = std::string("taverlin-monitor-9090=") + kToken;
const std::string kAmongOthers = "theme=dark; " + kRightCookie + "; lang=en";

const GuardRow kTokenRows[] = {
    {"the token in the query of the feed", "127.0.0.1:8080", nullptr, kFeedRight, "", true, true},
    {"the token after another parameter", "127.0.0.1:8080", nullptr,
     std::string("/candump.log?x=1&token=") + kToken, "", true, true},
    {"the token in the cookie", "127.0.0.1:8080", "http://127.0.0.1:8080", "/feed", kRightCookie, true,
     false},
    {"the cookie among others", "127.0.0.1:8080", nullptr, "/main.js", kAmongOthers, true, false},
    {"no token", "127.0.0.1:8080", nullptr, "/", "", false, false},
    {"no token for the feed", "127.0.0.1:8080", "http://127.0.0.1:8080", "/feed", "", false, false},
    {"a wrong token", "127.0.0.1:8080", nullptr, kWrong, "", false, false},
    {"a wrong token beside a right cookie", "127.0.0.1:8080", nullptr, kWrong, kRightCookie, false,
     false},
    {"a wrong cookie", "127.0.0.1:8080", nullptr, "/", kWrongCookie, false, false},
    {"another server's cookie", "127.0.0.1:8080", nullptr, "/", kOtherPortCookie, false, false},
    {"the token cut short", "127.0.0.1:8080", nullptr, "/?token=0123456789abcdef", "", false, false},
    {"the token and more", "127.0.0.1:8080", nullptr, kRight + "0", "", false, false},
    {"an empty token", "127.0.0.1:8080", nullptr, "/?token=", "", false, false},
    {"a parameter ending in token", "127.0.0.1:8080", nullptr, std::string("/?xtoken=") + kToken, "",
     false, false},
    {"the right token from a rebound name", "vm.evil.example:8080", nullptr, kRight, "", false, false},
};

GuardPolicy Policy(const char* token) {
    return {{"localhost", "bench-pc", "bench-pc.lab.example", "monitor.example.org"}, token, kCookie};
}

void Check(const GuardRow& row, const GuardPolicy& policy) {
    GuardRequest request{row.host, std::nullopt, row.target, row.cookie};
    if (row.origin != nullptr) request.origin = row.origin;
    const GuardVerdict verdict = JudgeRequest(request, policy);
    EXPECT_EQ(verdict.refusal.empty(), row.served) << row.name << ": " << verdict.refusal;
    EXPECT_EQ(verdict.token_in_query, row.token_in_query) << row.name;
}

TEST(MonitorRequestGuard, ServesOnlyThisMachinesOwnNamesAndPages) {
    for (const GuardRow& row : kHostRows) Check(row, Policy(kToken));
}

TEST(MonitorRequestGuard, AsksTheTokenInTheQueryOrTheCookie) {
    for (const GuardRow& row : kTokenRows) Check(row, Policy(kToken));
}

TEST(MonitorRequestGuard, WithoutATokenTheNamesStillCount) {
    const GuardPolicy open = Policy("");
    for (const char* target : {"/", "/feed", "/candump.log"})
        EXPECT_TRUE(JudgeRequest({"127.0.0.1:8080", std::nullopt, target, ""}, open).refusal.empty()) << target;
    EXPECT_FALSE(JudgeRequest({"vm.evil.example:8080", std::nullopt, "/", ""}, open).refusal.empty());
}

TEST(MonitorRequestGuard, TheCookieIsTheServersOwnAndHiddenFromScripts) {
    EXPECT_EQ(TokenCookie(Policy(kToken)),
              std::string(kCookie) + "=" + kToken + "; HttpOnly; SameSite=Strict; Path=/");
}

TEST(MonitorRequestGuard, NamesAreComparedWithoutCaseOrTrailingDot) {
    EXPECT_EQ(NormalName("Bench-PC.Lab."), "bench-pc.lab");
    EXPECT_EQ(NormalName("vm"), "vm");
}

}  // namespace
}  // namespace taverlin::server::monitor
