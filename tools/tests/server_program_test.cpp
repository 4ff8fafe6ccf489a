// taverlin-server as a program, against what a client or the system may do
// to it: a client whose cyclic jobs are refused while it stops reading, the
// descriptors running out, a device path as PORT. The sanitizer builds run
// these too, with the server built under the same sanitizer.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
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

// The processor time the process has used, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3, utime 14 and stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

size_t OpenDescriptors(pid_t pid) {
    size_t count = 0;
    const std::string command = "ls /proc/" + std::to_string(pid) + "/fd";
    if (FILE* list = popen(command.c_str(), "r")) {
        char line[64];
        while (fgets(line, sizeof(line), list)) ++count;
        pclose(list);
    }
    return count;
}

TEST(ServerProgram, AClientWhoseRefusedJobsFillItsOutputIsDroppedAndTheServerGoesOn) {
    ServerRig rig;
    ASSERT_TRUE(rig.Start(kFdBus));
    RawClient watcher;
    ASSERT_TRUE(OpenRaw(watcher, rig.port()));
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

TEST(ServerProgram, OutOfDescriptorsTheServerWaitsQuietlyAndThenServesTheWaitingClients) {
    ServerRig rig;
    ASSERT_TRUE(rig.Start(kClassicBus, {"--max-clients", "200"}));
    const pid_t pid = rig.server().pid();
    rlimit before{};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
    const rlim_t scarce = OpenDescriptors(pid) + 8;
    const rlimit low{scarce, before.rlim_max};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &low, nullptr), 0);

    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(clients.back()->Connect(rig.port())) << i;
    }
    ASSERT_GE(rig.WaitForLog("accept failed"), 1u) << rig.server().err();
    const size_t lines_before = rig.WaitForLog("accept failed", 1, 0);
    const double cpu_before = CpuSeconds(pid);
    // Reading its log all the while, so that a server that logs without
    // end is not held up by a full pipe.
    rig.server().WaitFor([] { return false; }, 3000);
    const double cpu_used = CpuSeconds(pid) - cpu_before;
    const size_t lines = rig.WaitForLog("accept failed", 1, 0) - lines_before;
    EXPECT_LE(lines, 3u) << "a few lines a second at most";
    EXPECT_LT(cpu_used, 1.0) << "no busy loop while the descriptors are out";

    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);
    for (size_t i = 0; i < clients.size(); ++i)
        ASSERT_TRUE(clients[i]->ReadUntil("< hi >")) << "client " << i << ": " << rig.server().err();
    EXPECT_EQ(rig.server().Stop(kLimitMs), 0) << rig.server().err();
}

TEST(ServerProgram, ADevicePathServesAsThePort) {
    ServerRig rig;
    ASSERT_TRUE(rig.Start(kClassicBus, {}, true));
    EXPECT_NE(rig.server().err().find("serving can0 of /dev/"), std::string::npos) << rig.server().err();
    RawClient client;
    ASSERT_TRUE(OpenRaw(client, rig.port()));
    ExpectServed(rig, client, "123#1122", "< frame 123 ");
    ASSERT_TRUE(client.Send("< send 456 1 33 >"));
    EXPECT_TRUE(rig.sim().WaitFor([&] { return rig.sim().out().find("456#33") != std::string::npos; }, kLimitMs))
        << rig.sim().out() << rig.server().err();
    EXPECT_EQ(rig.server().Stop(kLimitMs), 0) << rig.server().err();
}

}  // namespace
}  // namespace taverlin::tools
