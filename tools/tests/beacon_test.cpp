// The discovery beacon's text, as socketcand clients parse it.
#include <gtest/gtest.h>

#include "server/beacon.h"

namespace taverlin::server {
namespace {

// The type and description come from BeaconText itself, as the call passes only the name, URL and
// bus.
TEST(Beacon, NamesServerAddressAndBus) {
    EXPECT_EQ(BeaconText("lab", "can://10.0.0.5:29536", "can0"),
              "<CANBeacon name=\"lab\" type=\"adapter\" description=\"taverlin-server\">"
              "<URL>can://10.0.0.5:29536</URL><Bus name=\"can0\"/></CANBeacon>");
}

// Each special character is escaped exactly once; the ampersands that the escapes themselves bring
// in stay as they are.
TEST(Beacon, HostNamesCannotBreakTheXml) {
    EXPECT_EQ(BeaconText("a\"<&>", "u", "b"),
              "<CANBeacon name=\"a&quot;&lt;&amp;&gt;\" type=\"adapter\" description=\"taverlin-server\">"
              "<URL>u</URL><Bus name=\"b\"/></CANBeacon>");
}

}  // namespace
}  // namespace taverlin::server
