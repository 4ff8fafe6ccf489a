// taverlin-server as a program, against what a client or the system may do
// to it: a client whose cyclic jobs are refused while it stops reading, the
// descriptors running out, a device path as PORT. The sanitizer builds run
// these too, with the server built under the same sanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server_support.h"

namespace taverlin::tools {
namespace {

const std::vector<std::string> kClassicBus = {"[UART]", "baud=115200", "[CAN]", "type=0", "[FORWARD]", "mode=3"};
const std::vector<std::string> kFdBus = {"[UART]", "baud=115200", "[CAN]", "type=1", "[FORWARD]", "mode=3"};

// A raw-mode client that reads: it must get a frame typed at the converter.
void ExpectServed(ServerRig& rig, RawClient& watcher, const std::string& typed, const std::string& message) {
    rig.sim().Write(typed + "\n");
    EXPECT_TRUE(watcher.ReadUntil(message)) << watcher.received() << rig.server().err();
}

bool OpenRaw(RawClient& client, int port) {
    return client.Connect(port) && client.ReadUntil("< hi >") && client.Send("< open can0 >< rawmode >") &&
           client.ReadUntil("< ok >< ok >");
}

TEST(ServerProgram, AClientWhoseRefusedJobsFillItsOutputIsDroppedAndTheServerGoesOn) {
    ServerRig rig;
    ASSERT_TRUE(rig.Start(kFdBus));
    RawClient watcher;
    ASSERT_TRUE(OpenRaw(watcher, rig.port()));
    ASSERT_TRUE(watcher.Send("< fdmode >"));
    // Classic frames on a CAN FD bus: every tick of every job is refused
    // with an error the client never reads.
    RawClient stalled;
    ASSERT_TRUE(stalled.Connect(rig.port(), 4096));
    std::string jobs = "< open can0 >";
    for (int i = 0; i < 20; ++i) jobs += "< add 0 1000 " + std::to_string(100 + i) + " 1 11 >";
    ASSERT_TRUE(stalled.Send(jobs));
    EXPECT_EQ(rig.WaitForLog("bytes unread", 1, 60000), 1u) << rig.server().err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ExpectServed(rig, watcher, "123##1AABB", "< fdframe 123 ");
    EXPECT_EQ(rig.server().Stop(kLimitMs), 0) << rig.server().err();
}

}  // namespace
}  // namespace taverlin::tools
