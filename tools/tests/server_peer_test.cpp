// taverlin-dump and taverlin-send through --server against a socketcand
// peer that the test plays: the protocol's extensions (frames marked tx
// with < txmarks >, < counters >) and the server's < error > reasons, as the
// tools show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_socketcand_peer.h"
#include "program_support.h"

namespace taverlin::tools {
namespace {

const std::string kDump = TAVERLIN_DUMP_PROGRAM;
const std::string kSend = TAVERLIN_SEND_PROGRAM;

// Polls the dump's error output, not its standard output, which holds the frames. The tests push
// or type a frame only after this has returned true.
bool Listening(ChildProcess& dump) {
    return dump.WaitFor([&] { return dump.err().find("listening") != std::string::npos; }, kLimitMs);
}

bool Says(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(ServerPeer, DumpMarksFilteredFramesOtherClientsSentAndShowsTheCounters) {
    FakeSocketcandPeer peer({{"txmarks", "< ok >"}, {"counters", "< counters 1300 26 100 7 2 1 0 >"}});
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "-x", "-t", "z", "-n", "3", "-T", "10000", "--server",
                            peer.address() + "/can1,123:7FF,456:7FF,789:7FF"}));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    ASSERT_TRUE(peer.WaitForCommand("txmarks", kLimitMs)) << "asked before it says it listens";
    peer.Push("< frame 123 1.000000 11 >< frame 700 1.200000 33 >< frame 456 1.500000 22 tx >"
              "< fdframe 789 1 2.000000 AABB tx >");
    ASSERT_EQ(dump.Wait(kLimitMs), 0) << dump.err();
    EXPECT_EQ(Lines(dump.out()), (std::vector<std::string>{"(000.000000) can1 RX - - 123#11",
                                                           "(000.500000) can1 TX - - 456#22",
                                                           "(001.000000) can1 TX B - 789##1AABB"}));
    // A server of the first release answers < counters names > by position
    // or not at all: either way the dump reads what it gets.
    EXPECT_EQ(peer.Commands(),
              (std::vector<std::string>{"open can1", "rawmode", "txmarks", "counters names"}));
    EXPECT_TRUE(Says(dump.err(), "summary over ")) << dump.err();
    EXPECT_TRUE(Says(dump.err(), "frames: 2 in, 2 out")) << "the filtered 700 is counted too\n" << dump.err();
    EXPECT_TRUE(Says(dump.err(), "  700: 1 in, 0 out")) << dump.err();
    EXPECT_TRUE(Says(dump.err(), "line: unknown")) << dump.err();
    EXPECT_TRUE(Says(dump.err(), "counters: bytes read 1300, bytes written 26, records 100, bytes given up 7, "
                                 "frames not carried 2, write time-outs 1, line lost no"))
        << dump.err();
}

// A server that refuses the named form is asked for the positional one,
// whose missing fields read as 0.
TEST(ServerPeer, DumpReadsTheCountersOfAServerThatRefusesTheirNames) {
    FakeSocketcandPeer peer({});  // every word it lacks gets an error
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "-n", "1", "-T", "10000", "--server", peer.address()}));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    peer.Push("< frame 123 1.000000 11 >");
    ASSERT_EQ(dump.Wait(kLimitMs), 0) << dump.err();
    const std::vector<std::string> commands = peer.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(commands.end() - 2, commands.end()),
              (std::vector<std::string>{"counters names", "counters"}));
}

TEST(ServerPeer, DumpPrintsTheReasonTheServerGaveForEnding) {
    FakeSocketcandPeer peer({});
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "--stats", "--server", peer.address()}));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    peer.Push("< frame 123 1.000000 11 >");
    // --stats: a report each second, the frame in one of them.
    ASSERT_TRUE(dump.WaitFor([&] { return Says(dump.err(), "    123: 1 in, "); }, kLimitMs)) << dump.err();
    EXPECT_TRUE(Says(dump.err(), "taverlin-dump: statistics over ")) << dump.err();
    peer.Push("< error the converter's port hung up: its device is gone >", true);
    EXPECT_EQ(dump.Wait(kLimitMs), 1) << dump.err();
    EXPECT_EQ(Lines(dump.out()), (std::vector<std::string>{"(1.000000) can0 123#11"}));
    EXPECT_TRUE(Says(dump.err(), "taverlin-dump: the server closed the connection: the converter's port hung up: "
                                 "its device is gone\n"))
        << dump.err();
    EXPECT_TRUE(Says(dump.err(), "frames: 1 in")) << dump.err();
    EXPECT_TRUE(Says(dump.err(), "counters: unknown (the server does not answer < counters >)"))
        << "a server without < counters >\n" << dump.err();
}

// What the landed server already does: its reason on SIGTERM.
TEST(ServerPeer, TheRealServersReasonReachesTheDump) {
    Scratch scratch;
    const std::string ini = scratch.Ini("converter.ini", {"[UART]", "[CAN]", "[FORWARD]", "mode=3"});
    ChildProcess sim;
    ASSERT_TRUE(sim.Start({TAVERLIN_SIM_PROGRAM, "--config", ini, "--com", "3"}));
    const std::string device = AnnouncedDevice(sim, 3);
    ASSERT_FALSE(device.empty()) << sim.err();
    ChildProcess server;
    ASSERT_TRUE(server.Start({TAVERLIN_SERVER_PROGRAM, "--listen", "127.0.0.1:0", "COM3", ini},
                             {{"TAVERLIN_COM3", device}}));
    const uint16_t port = ServingPort(server);
    ASSERT_NE(port, 0) << server.err();
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "--server", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    sim.Write("123#11\n");
    ASSERT_TRUE(dump.WaitFor([&] { return Says(dump.out(), " can0 123#11"); }, kLimitMs)) << dump.err();
    EXPECT_EQ(server.Stop(kLimitMs), 0) << server.err();
    EXPECT_EQ(dump.Wait(kLimitMs), 1) << dump.err();
    EXPECT_TRUE(Says(dump.err(), "the server closed the connection: the server is shutting down\n")) << dump.err();
    EXPECT_TRUE(Says(dump.err(), "frames: 1 in")) << dump.err();
    EXPECT_TRUE(Says(dump.err(), "counters: unknown (the server has closed the connection)")) << dump.err();
    EXPECT_EQ(sim.Stop(kLimitMs), 0) << sim.err();
}

TEST(ServerPeer, DumpWithMarksNeedsAServerThatMarks) {
    FakeSocketcandPeer peer({});
    // RunProgram needs no push or stop from the test, because the refused command ends the dump
    // during its start.
    const Result dump = RunProgram({kDump, "-x", "--server", peer.address()});
    EXPECT_EQ(dump.status, 1);
    EXPECT_TRUE(Says(dump.err, "the server cannot mark the frames other clients send (< txmarks >): "
                               "unknown command txmarks"))
        << dump.err;
}

// taverlin-send writes the frames in the common form: CAN FD with a hex
// length, as other socketcand servers read it.
TEST(ServerPeer, SendWritesCanFdWithItsLength) {
    FakeSocketcandPeer peer({});
    const Result send =
        RunProgram({kSend, "--server", peer.address(), "123##1112233445566778899AABBCC", "1ABCDEF0##0"});
    EXPECT_EQ(send.status, 0) << send.err;
    const std::vector<std::string> commands = peer.Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 3),
              (std::vector<std::string>{"open can0", "rawmode", "fdsend 123 1 C 11 22 33 44 55 66 77 88 99 AA BB CC"}));
    EXPECT_TRUE(std::find(commands.begin(), commands.end(), "fdsend 1ABCDEF0 0 0") != commands.end());
}

// One way for a server to turn taverlin-send down; `answers` goes straight to the peer.
struct RefusalRow {
    const char* name;
    std::map<std::string, std::string> answers;
    bool ends_after_the_frame;  // the server ends the connection once the frame came
    const char* says;           // what taverlin-send prints
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class SendRefusals : public testing::TestWithParam<RefusalRow> {};

TEST_P(SendRefusals, PrintTheServersReason) {
    FakeSocketcandPeer peer(GetParam().answers);
    ChildProcess send;
    ASSERT_TRUE(send.Start({kSend, "--server", peer.address(), "123#11"}));
    // The error is pushed only once the send command has arrived, so that it hits a frame under
    // way and not the set-up. If the command does not come within the limit nothing is pushed, and
    // the checks below report it.
    if (GetParam().ends_after_the_frame && peer.WaitForCommand("send", kLimitMs)) peer.Push("< error the server is shutting down >", true);
    EXPECT_EQ(send.Wait(kLimitMs), 1) << send.err();
    EXPECT_TRUE(Says(send.err(), GetParam().says)) << send.err();
    EXPECT_FALSE(Says(send.err(), "< error")) << "the reason, not the message";
}

// The first row fails after the frame went out and must name that frame and the count of sent
// ones; the second fails at open, before a frame is sent. The last argument makes `name` part of
// the test's name, so names must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, SendRefusals,
    testing::Values(RefusalRow{"ending_while_sending", {{"echo", ""}}, true,
                               "frame 1 '123#11' was not sent (0 sent); the server refused it: the server is shutting "
                               "down"},
                    RefusalRow{"refusing_the_bus", {{"open", "< error unknown bus 'can0' >"}}, false,
                               ": the server refused: unknown bus 'can0'"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
