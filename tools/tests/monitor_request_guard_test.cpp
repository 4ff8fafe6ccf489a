// Which requests the monitor serves: its own pages and tools, not pages
// from elsewhere, nor names rebound to this machine.
#include "server/monitor/request_guard.h"

#include <gtest/gtest.h>

namespace taverlin::server::monitor {
namespace {

struct GuardRow {
    const char* name;
    const char* host;
    const char* origin;  // null: no Origin header
    bool served;
};

// Two checks have to hold. The host must be an address, localhost or the machine's name, alone or
// followed by a dot and a domain, in either case of letters; `bench-pc-evil.example` goes on with
// a hyphen and fails. An Origin, when there is one, must be http with the same host and port. The
// rebound name agrees with its Origin and is refused by the first check.
const GuardRow kRows[] = {
    {"a tool by address", "127.0.0.1:8080", nullptr, true},
    {"the page itself", "127.0.0.1:8080", "http://127.0.0.1:8080", true},
    {"IPv6 loopback", "[::1]:8080", "http://[::1]:8080", true},
    {"localhost", "localhost:8080", "http://localhost:8080", true},
    {"the machine's name", "bench-pc:8080", "http://bench-pc:8080", true},
    {"the machine's name with its domain", "Bench-PC.lab.example:8080", "http://bench-pc.lab.example:8080", true},
    {"a LAN address", "192.168.1.20:8080", "http://192.168.1.20:8080", true},
    {"a foreign origin", "127.0.0.1:8080", "http://evil.example", false},
    {"another port of this machine", "127.0.0.1:8080", "http://127.0.0.1:9090", false},
    {"https is another origin", "127.0.0.1:8080", "https://127.0.0.1:8080", false},
    {"an opaque origin", "127.0.0.1:8080", "null", false},
    {"a rebound name", "evil.example:8080", "http://evil.example:8080", false},
    {"a rebound name without origin", "evil.example:8080", nullptr, false},
    {"a name that begins like the machine's", "bench-pc-evil.example:8080", nullptr, false},
    {"no host", "", nullptr, false},
};

TEST(MonitorRequestGuard, ServesOnlyThisMachinesOwnPages) {
    for (const GuardRow& row : kRows) {
        // The flag tells a missing Origin from one that is present, since the text alone is empty
        // for a missing one. An empty result means that the request is served.
        const std::string refusal =
            RequestRefusal(row.host, row.origin == nullptr ? "" : row.origin, row.origin != nullptr, "bench-pc");
        EXPECT_EQ(refusal.empty(), row.served) << row.name << ": " << refusal;
    }
}

}  // namespace
}  // namespace taverlin::server::monitor
