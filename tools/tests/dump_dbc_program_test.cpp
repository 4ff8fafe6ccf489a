// taverlin-dump --dbc as a program: the example DBC file on the simulator's
// bus load through a port, and a file of the test's own through a
// taverlin-server, both as the user reads them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "program_support.h"
#include "server_support.h"
#include "sim/line_model/load_pattern.h"

namespace taverlin::tools {
namespace {

const std::string kSim = TAVERLIN_SIM_PROGRAM;
const std::string kDump = TAVERLIN_DUMP_PROGRAM;
const std::string kExampleDbc = TAVERLIN_EXAMPLE_DBC;

// The value after "NAME=" in a printed line, up to the next space.
std::string Field(const std::string& line, const std::string& name) {
    const size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) return "";
    const size_t begin = at + name.size() + 2;
    return line.substr(begin, line.find(' ', begin) - begin);
}

// Each message of the example carries the frame number n of the bus load,
// from which its identifier follows (sim/line_model/load_pattern.h).
TEST(DumpDbcProgram, TheExampleFileDecodesTheSimulatorsBusLoad) {
    Scratch scratch;
    const std::string ini = scratch.Ini("converter.ini", {"[UART]", "[CAN]", "[FORWARD]", "mode=3"});
    ChildProcess sim;
    ASSERT_TRUE(sim.Start({kSim, "--config", ini, "--com", "3", "--bus-load", "500"}));
    const std::string device = AnnouncedDevice(sim, 3);
    ASSERT_FALSE(device.empty()) << sim.err();
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "--dbc", kExampleDbc, "--signals-only", "-n", "6", "COM3", ini},
                           {{"TAVERLIN_COM3", device}}));
    ASSERT_EQ(dump.Wait(3 * kLimitMs), 0) << dump.err();
    const std::map<std::string, uint32_t> identifiers = {
        {"EngineStatus", 0x100}, {"WheelSpeeds", 0x101}, {"Diagnostics", 0x102}, {"Climate", 0x103}};
    const std::vector<std::string> lines = Lines(dump.out());
    ASSERT_EQ(lines.size(), 6u) << dump.out();
    for (const std::string& line : lines) {
        // "(stamp) COM3 NAME Sequence=N ..."
        const size_t name_at = line.find(" COM3 ");
        ASSERT_NE(name_at, std::string::npos) << line;
        const std::string name = line.substr(name_at + 6, line.find(' ', name_at + 6) - name_at - 6);
        ASSERT_EQ(identifiers.count(name), 1u) << line;
        const std::string sequence = Field(line, "Sequence");
        ASSERT_FALSE(sequence.empty()) << line;
        EXPECT_EQ(sim::load::IdentifierOf(static_cast<uint32_t>(std::stoul(sequence))), identifiers.at(name)) << line;
        if (name == "WheelSpeeds") {
            EXPECT_NE(line.find(" km/h FrontRight="), std::string::npos) << line;
        }
    }
    EXPECT_EQ(sim.Stop(kLimitMs), 0) << sim.err();
}

const char kBodyDbc[] = R"(VERSION ""
NS_ :
BS_:
BU_: Body Dash
BO_ 1110 Doors: 2 Body
 SG_ Open : 0|4@1+ (1,0) [0|15] "" Dash
 SG_ Lock : 15|4@0+ (1,0) [0|15] "" Dash
 SG_ Angle : 4|8@1- (0.5,0) [0|0] "deg" Dash
VAL_ 1110 Lock 0 "unlocked" 10 "locked" ;
)";

// The same output path behind a server: decoded lines with the frame's text.
TEST(DumpDbcProgram, ADumpThroughTheServerDecodesToo) {
    Scratch scratch;
    std::ofstream(scratch.Path("body.dbc")) << kBodyDbc;
    ServerRig rig;
    ASSERT_TRUE(rig.Start({"[UART]", "baud=115200", "[CAN]", "type=0", "[FORWARD]", "mode=3"}));
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "--dbc", scratch.Path("body.dbc"), "-n", "2", "--server",
                            "127.0.0.1:" + std::to_string(rig.port())}));
    ASSERT_TRUE(dump.WaitFor([&] { return dump.err().find("listening") != std::string::npos; }, kLimitMs))
        << dump.err();
    rig.sim().Write("456#F3A0\n7FF#01\n");
    ASSERT_EQ(dump.Wait(3 * kLimitMs), 0) << dump.err();
    const std::vector<std::string> lines = Lines(dump.out());
    ASSERT_EQ(lines.size(), 2u) << dump.out();
    EXPECT_EQ(lines[0].substr(lines[0].find(')')), ") can0 456#F3A0 Doors Open=3 Lock=10 \"locked\" Angle=7.5 deg");
    EXPECT_EQ(lines[1].substr(lines[1].find(')')), ") can0 7FF#01");
}

}  // namespace
}  // namespace taverlin::tools
