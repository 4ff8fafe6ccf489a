// taverlin-dump and taverlin-send on several interfaces at once: two
// simulated converters, each on a pseudo-terminal of its own, and a
// socketcand peer that serves two buses, as candump and canplayer take
// several interfaces.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "common/can_text.h"
#include "fake_socketcand_peer.h"
#include "program_support.h"

namespace taverlin::tools {
namespace {

const std::string kSim = TAVERLIN_SIM_PROGRAM;
const std::string kDump = TAVERLIN_DUMP_PROGRAM;
const std::string kSend = TAVERLIN_SEND_PROGRAM;

bool Listening(ChildProcess& dump) {
    return dump.WaitFor([&] { return dump.err().find("listening") != std::string::npos; }, kLimitMs);
}

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// The frames of candump -L lines by interface, and whether their stamps
// never go back from one line to the next.
struct LogLines {
    std::map<std::string, std::vector<std::string>> frames;
    bool sorted = true;
    size_t count = 0;
};

LogLines ReadLog(const std::string& text) {
    LogLines read;
    uint64_t last = 0;
    for (const std::string& line : Lines(text)) {
        LogEntry entry;
        if (!ParseLogLine(line, entry, nullptr)) continue;
        read.frames[entry.interface].push_back(FormatFrame(entry.frame));
        read.sorted = read.sorted && entry.micros >= last;
        last = entry.micros;
        ++read.count;
    }
    return read;
}

// Two simulated converters, COM3 and COM4 of the tools.
class TwoConverters : public testing::Test {
protected:
    void SetUp() override {
        ini_ = scratch_.Ini("c.ini", {"[UART]", "[CAN]", "[FORWARD]", "mode=3"});
        for (int i = 0; i < 2; ++i) {
            const int com = 3 + i;
            ASSERT_TRUE(sims_[i].Start({kSim, "--config", ini_, "--com", std::to_string(com)}));
            const std::string device = AnnouncedDevice(sims_[i], com);
            ASSERT_FALSE(device.empty()) << sims_[i].err();
            environment_.emplace_back("TAVERLIN_COM" + std::to_string(com), device);
        }
    }
    std::vector<std::string> BusFrames(int i) {
        std::vector<std::string> frames;
        for (const std::string& line : Lines(sims_[i].out())) frames.push_back(line.substr(line.rfind(' ') + 1));
        return frames;
    }

    Scratch scratch_;
    std::string ini_;
    ChildProcess sims_[2];
    Environment environment_;
};

TEST_F(TwoConverters, DumpLogsBothInOneLogSortedByTime) {
    const std::string log = scratch_.Path("both.log");
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "-n", "6", "-T", "10000", "-f", log, "can0=COM3", ini_, "can1=COM4,200:700", ini_},
                           environment_));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    EXPECT_NE(dump.err().find("listening on COM3, COM4"), std::string::npos) << dump.err();
    // Apart far enough that the stamps of the two converters tell the order.
    const char* given[][2] = {{"100#01", nullptr}, {nullptr, "200#02"}, {"101#03", "7FF#09"},
                              {nullptr, "201#04"}, {"102#05", nullptr},  {nullptr, "202#06"}};
    for (const auto& pair : given) {
        for (int i = 0; i < 2; ++i)
            if (pair[i] != nullptr) sims_[i].Write(std::string(pair[i]) + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(dump.Wait(3 * kLimitMs), 0) << dump.err();
    LogLines printed = ReadLog(dump.out());
    EXPECT_EQ(printed.count, 6u) << dump.out();
    EXPECT_TRUE(printed.sorted) << dump.out();
    EXPECT_EQ(printed.frames["can0"], (std::vector<std::string>{"100#01", "101#03", "102#05"})) << dump.out();
    EXPECT_EQ(printed.frames["can1"], (std::vector<std::string>{"200#02", "201#04", "202#06"}))
        << "7FF is not among can1's filters\n" << dump.out();
    std::ifstream file(log);
    std::ostringstream logged;
    logged << file.rdbuf();
    EXPECT_EQ(logged.str(), dump.out());
    EXPECT_EQ(Occurrences(dump.err(), "summary of can0 over "), 1u) << dump.err();
    EXPECT_EQ(Occurrences(dump.err(), "summary of can1 over "), 1u) << dump.err();
    EXPECT_EQ(Occurrences(dump.err(), "frames: 4 in"), 1u) << "can1 counts the filtered 7FF\n" << dump.err();
}

TEST_F(TwoConverters, DumpGoesOnWhenOneConverterGoesAway) {
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "-T", "10000", "COM3", ini_, "COM4", ini_}, environment_));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    EXPECT_EQ(sims_[0].Stop(kLimitMs), 0);
    ASSERT_TRUE(dump.WaitFor([&] { return dump.err().find("COM3: COM3: the port hung up") != std::string::npos; },
                             kLimitMs))
        << dump.err();
    sims_[1].Write("123#11\n");
    ASSERT_TRUE(dump.WaitFor([&] { return ReadLog(dump.out()).count == 1; }, kLimitMs)) << dump.out() << dump.err();
    EXPECT_EQ(ReadLog(dump.out()).frames["COM4"], (std::vector<std::string>{"123#11"}));
    EXPECT_EQ(sims_[1].Stop(kLimitMs), 0);
    EXPECT_EQ(dump.Wait(kLimitMs), 1) << dump.err();
    EXPECT_NE(dump.err().find("taverlin-dump: every interface has gone away"), std::string::npos) << dump.err();
}

TEST_F(TwoConverters, SendPlaysEachLogLineOnItsInterface) {
    const std::string log =
        "(1.000000) can0 100#01\n(1.010000) can1 200#02\n(1.020000) can9 300#03\n(1.030000) can9 301#04\n"
        "(1.040000) can0 101#05\n110#06\n";
    const Result sent = RunProgram({kSend, "-r", "can0=COM3", ini_, "can1=COM4", ini_, "-"}, environment_, log);
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(Occurrences(sent.err, "warning: lines for interface 'can9' are skipped: only can0, can1 are given"), 1u)
        << sent.err;
    ASSERT_TRUE(sims_[0].WaitFor([&] { return Lines(sims_[0].out()).size() >= 3; }, kLimitMs)) << sims_[0].out();
    ASSERT_TRUE(sims_[1].WaitFor([&] { return !Lines(sims_[1].out()).empty(); }, kLimitMs)) << sims_[1].out();
    EXPECT_EQ(BusFrames(0), (std::vector<std::string>{"100#01", "101#05", "110#06"}))
        << "a plain frame goes to the first";
    EXPECT_EQ(BusFrames(1), (std::vector<std::string>{"200#02"}));
}

// Two buses of one server, opened one a connection; "any" asks the server
// which it offers.
TEST(ServerBuses, DumpMergesTheBusesOfAServerByTheServersStamps) {
    for (const std::vector<std::string>& buses : {std::vector<std::string>{"any"}, {"can0", "can1"}}) {
        SCOPED_TRACE(buses.front());
        FakeSocketcandPeer peer({}, FakeSocketcandPeer::Buses{{"can0", "can1"}});
        std::vector<std::string> argv = {kDump, "-n", "4", "-T", "10000", "--server", peer.address()};
        argv.insert(argv.end(), buses.begin(), buses.end());
        ChildProcess dump;
        ASSERT_TRUE(dump.Start(argv));
        ASSERT_TRUE(Listening(dump)) << dump.err();
        EXPECT_NE(dump.err().find("listening on " + peer.address() + "/can0, " + peer.address() + "/can1"),
                  std::string::npos)
            << dump.err();
        peer.PushTo({{"can0", "< frame 100 1.000000 01 >< frame 101 1.200000 03 >"},
                     {"can1", "< frame 200 1.100000 02 >< frame 201 1.300000 04 >"}});
        ASSERT_EQ(dump.Wait(kLimitMs), 0) << dump.err();
        EXPECT_EQ(Lines(dump.out()), (std::vector<std::string>{"(1.000000) can0 100#01", "(1.100000) can1 200#02",
                                                               "(1.200000) can0 101#03", "(1.300000) can1 201#04"}));
    }
}

TEST(ServerBuses, DumpGoesOnWhenTheServerClosesOneBus) {
    FakeSocketcandPeer peer({}, FakeSocketcandPeer::Buses{{"can0", "can1"}});
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "-T", "10000", "--server", peer.address(), "can0", "can1"}));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    peer.PushTo({{"can1", "< error the converter's port hung up >"}}, true);
    ASSERT_TRUE(dump.WaitFor(
        [&] {
            return dump.err().find("can1: the server closed the connection: the converter's port hung up") !=
                   std::string::npos;
        },
        kLimitMs))
        << dump.err();
    peer.PushTo({{"can0", "< frame 123 2.000000 11 >"}});
    ASSERT_TRUE(dump.WaitFor([&] { return !Lines(dump.out()).empty(); }, kLimitMs)) << dump.err();
    EXPECT_EQ(Lines(dump.out()), (std::vector<std::string>{"(2.000000) can0 123#11"}));
    EXPECT_EQ(dump.Stop(kLimitMs), 0) << dump.err();
}

TEST(ServerBuses, SendPlaysEachLogLineOnItsBus) {
    FakeSocketcandPeer peer({}, FakeSocketcandPeer::Buses{{"can0", "can1"}});
    const std::string log = "(1.000000) can1 100#01\n(1.100000) can0 200#02\n(1.200000) can5 300#03\n";
    const Result sent = RunProgram({kSend, "--server", peer.address(), "any", "-"}, {}, log);
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(Occurrences(sent.err, "lines for interface 'can5' are skipped"), 1u) << sent.err;
    const std::vector<std::string> opened = {"rawmode"};
    std::vector<std::string> on_can0 = opened;
    on_can0.insert(on_can0.end(), {"send 200 1 02", "echo"});
    std::vector<std::string> on_can1 = opened;
    on_can1.insert(on_can1.end(), {"send 100 1 01", "echo"});
    EXPECT_EQ(peer.CommandsOn("can0"), on_can0);
    EXPECT_EQ(peer.CommandsOn("can1"), on_can1);
}

TEST(ServerBuses, AnyNamesTheBusesOrWhyNot) {
    FakeSocketcandPeer peer(std::map<std::string, std::string>{{"open", "< error no bus here >"}});
    const Result dumped = RunProgram({kDump, "--server", peer.address(), "any"});
    EXPECT_EQ(dumped.status, 1);
    EXPECT_NE(dumped.err.find("the server refused: no bus here"), std::string::npos) << dumped.err;
}

}  // namespace
}  // namespace taverlin::tools
