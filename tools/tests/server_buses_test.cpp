// The buses a server names when it refuses one it does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/server_buses.h"

namespace taverlin::tools {
namespace {

TEST(OfferedBuses, ReadFromTheRefusal) {
    const struct {
        const char* refusal;
        std::vector<std::string> buses;
    } rows[] = {
        {"127.0.0.1:5: the server refused: unknown bus 'taverlin-list-bu': this server offers can0", {"can0"}},
        {"unknown bus 'x': this server offers can0, can1", {"can0", "can1"}},
        {"unknown bus 'x': this server offers can0, vcan1 and bus.2", {"can0", "vcan1", "bus.2"}},
        {"unknown bus 'x': this server offers can0 can1; ", {"can0", "can1"}},
        {"unknown bus 'x': this server offers ", {}},
        {"no bus is open: open can0 first", {}},
        {"", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(OfferedBuses(row.refusal), row.buses) << row.refusal;
}

}  // namespace
}  // namespace taverlin::tools
