// The discovery beacon's text, as socketcand clients parse it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/beacon.h"

namespace taverlin::server {
namespace {

struct BeaconRow {
    const char* what;
    std::string name;
    std::vector<std::string> buses;
    std::string text;  // between the URL and the end
};

const BeaconRow kRows[] = {
    {"one bus", "lab", {"can0"}, "<Bus name=\"can0\"/>"},
    {"every bus, in the order served", "lab", {"can0", "vcan7", "can1"},
     "<Bus name=\"can0\"/><Bus name=\"vcan7\"/><Bus name=\"can1\"/>"},
    {"a bus name cannot break the XML", "lab", {"a&\"b"}, "<Bus name=\"a&amp;&quot;b\"/>"},
};

TEST(Beacon, NamesServerAddressAndEveryBus) {
    for (const BeaconRow& row : kRows)
        EXPECT_EQ(BeaconText(row.name, "can://10.0.0.5:29536", row.buses),
                  "<CANBeacon name=\"lab\" type=\"adapter\" description=\"taverlin-server\">"
                  "<URL>can://10.0.0.5:29536</URL>" + row.text + "</CANBeacon>")
            << row.what;
}

TEST(Beacon, HostNamesCannotBreakTheXml) {
    EXPECT_EQ(BeaconText("a\"<&>", "u", {"b"}),
              "<CANBeacon name=\"a&quot;&lt;&amp;&gt;\" type=\"adapter\" description=\"taverlin-server\">"
              "<URL>u</URL><Bus name=\"b\"/></CANBeacon>");
}

}  // namespace
}  // namespace taverlin::server
