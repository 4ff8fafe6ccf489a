// The command lines of the three programs and their PORT argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/port_name.h"
#include "sim/sim_options.h"

namespace taverlin {
namespace {

std::vector<const char*> Argv(const std::vector<std::string>& words) {
    static std::vector<std::string> keep;
    keep = words;
    keep.insert(keep.begin(), "program");
    std::vector<const char*> argv;
    for (const std::string& word : keep) argv.push_back(word.c_str());
    return argv;
}

struct PortRow {
    const char* text;
    bool ok;
    uint32_t index;
};

void PrintTo(const PortRow& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class PortNames : public testing::TestWithParam<PortRow> {};

TEST_P(PortNames, Parse) {
    uint32_t index = 99;
    std::string error;
    EXPECT_EQ(tools::ParsePortName(GetParam().text, index, &error), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(index, GetParam().index);
    } else {
        EXPECT_NE(error.find("COM0-COM31"), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PortNames,
                         testing::Values(PortRow{"3", true, 3}, PortRow{"COM3", true, 3}, PortRow{"com31", true, 31},
                                         PortRow{"Com0", true, 0}, PortRow{"07", true, 7}, PortRow{"32", false, 0},
                                         PortRow{"COM", false, 0}, PortRow{"COM-1", false, 0},
                                         PortRow{"3x", false, 0}, PortRow{"", false, 0}, PortRow{"COM123", false, 0},
                                         PortRow{"/dev/ttyS0", false, 0}));

TEST(DumpOptions, AllOptions) {
    tools::DumpOptions options;
    std::string error;
    const auto argv = Argv({"-f", "out.log", "-n", "5", "-T", "2000", "-q", "COM4", "conv.ini"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.port, 4u);
    EXPECT_EQ(options.config_path, "conv.ini");
    EXPECT_EQ(options.log_path, "out.log");
    EXPECT_EQ(options.count, 5u);
    EXPECT_EQ(options.idle_ms, 2000);
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.interface_name, "COM4");
}

TEST(DumpOptions, Defaults) {
    tools::DumpOptions options;
    std::string error;
    const auto argv = Argv({"-i", "can0", "3", "conv.ini"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.count, 0u);
    EXPECT_EQ(options.idle_ms, -1);
    EXPECT_FALSE(options.quiet);
    EXPECT_EQ(options.interface_name, "can0");
}

struct BadRow {
    std::vector<std::string> words;
    const char* says;  // a piece of the message
};

void PrintTo(const BadRow& row, std::ostream* out) {
    for (const std::string& word : row.words) *out << word << ' ';
}

class BadDumpLines : public testing::TestWithParam<BadRow> {};

TEST_P(BadDumpLines, Rejected) {
    tools::DumpOptions options;
    std::string error;
    const auto argv = Argv(GetParam().words);
    EXPECT_FALSE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Rows, BadDumpLines,
                         testing::Values(BadRow{{}, "required"}, BadRow{{"3"}, "required"},
                                         BadRow{{"40", "c.ini"}, "COM0-COM31"}, BadRow{{"-n", "0", "3", "c.ini"}, "-n"},
                                         BadRow{{"-n", "x", "3", "c.ini"}, "-n"}, BadRow{{"3", "c.ini", "-T"}, "-T"},
                                         BadRow{{"-x", "3", "c.ini"}, "-x"}, BadRow{{"3", "c.ini", "more"}, "more"}));

TEST(SendOptions, FramesInOrder) {
    tools::SendOptions options;
    std::string error;
    const auto argv = Argv({"COM3", "conv.ini", "123#11", "-", "456##1"});
    ASSERT_TRUE(tools::ParseSendOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.port, 3u);
    EXPECT_EQ(options.frames, (std::vector<std::string>{"123#11", "-", "456##1"}));
}

class BadSendLines : public testing::TestWithParam<BadRow> {};

TEST_P(BadSendLines, Rejected) {
    tools::SendOptions options;
    std::string error;
    const auto argv = Argv(GetParam().words);
    EXPECT_FALSE(tools::ParseSendOptions(static_cast<int>(argv.size()), argv.data(), options, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Rows, BadSendLines,
                         testing::Values(BadRow{{"3", "c.ini"}, "no FRAME"}, BadRow{{"3"}, "required"},
                                         BadRow{{"COMX", "c.ini", "123#11"}, "COM0-COM31"},
                                         BadRow{{"-v", "3", "c.ini", "123#11"}, "-v"}));

TEST(SimOptions, AllOptions) {
    sim::SimOptions options;
    std::string error;
    const auto argv = Argv({"--config", "c.ini", "--device", "/dev/ttyUSB0", "--loopback", "--replay", "r.log",
                            "--com", "7", "--interface", "bus", "--pause", "20", "--delay", "1500", "-v",
                            "--bus-load", "1329", "--load-seconds", "10"});
    ASSERT_TRUE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.config_path, "c.ini");
    EXPECT_EQ(options.device, "/dev/ttyUSB0");
    EXPECT_TRUE(options.loopback);
    EXPECT_EQ(options.replay_path, "r.log");
    EXPECT_EQ(options.com, 7u);
    EXPECT_EQ(options.interface_name, "bus");
    EXPECT_EQ(options.pause_ms, 20);
    EXPECT_EQ(options.delay_ms, 1500u);
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.bus_load, 1329u);
    EXPECT_EQ(options.load_seconds, 10u);
    EXPECT_TRUE(options.line_timing) << "a bus load needs the line's timing";
}

TEST(SimOptions, LineTimingAlone) {
    sim::SimOptions options;
    std::string error;
    const auto argv = Argv({"--config", "c.ini", "--line-timing"});
    ASSERT_TRUE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_TRUE(options.line_timing);
    EXPECT_EQ(options.bus_load, 0u);
}

TEST(SimOptions, Defaults) {
    sim::SimOptions options;
    std::string error;
    const auto argv = Argv({"--config", "c.ini"});
    ASSERT_TRUE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_TRUE(options.device.empty());
    EXPECT_FALSE(options.loopback);
    EXPECT_EQ(options.com, 3u);
    EXPECT_EQ(options.pause_ms, -1);
    EXPECT_EQ(options.interface_name, "sim0");
    EXPECT_FALSE(options.line_timing);
    EXPECT_EQ(options.bus_load, 0u);
    EXPECT_EQ(options.load_seconds, 0u);
}

class BadSimLines : public testing::TestWithParam<BadRow> {};

TEST_P(BadSimLines, Rejected) {
    sim::SimOptions options;
    std::string error;
    const auto argv = Argv(GetParam().words);
    EXPECT_FALSE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Rows, BadSimLines,
                         testing::Values(BadRow{{}, "--config"}, BadRow{{"--config"}, "needs a value"},
                                         BadRow{{"--config", "c.ini", "--com", "32"}, "0-31"},
                                         BadRow{{"--config", "c.ini", "--pause", "-1"}, "--pause"},
                                         BadRow{{"--config", "c.ini", "--delay", "60001"}, "--delay"},
                                         BadRow{{"--config", "c.ini", "--pty", "--device", "/dev/x"}, "exclude"},
                                         BadRow{{"--config", "c.ini", "--bus-load", "0"}, "1-99999"},
                                         BadRow{{"--config", "c.ini", "--bus-load", "100000"}, "1-99999"},
                                         BadRow{{"--config", "c.ini", "--bus-load", "1e3"}, "1-99999"},
                                         BadRow{{"--config", "c.ini", "--bus-load"}, "needs a value"},
                                         BadRow{{"--config", "c.ini", "--bus-load", "10", "--load-seconds", "0"},
                                                "1-86400"},
                                         BadRow{{"--config", "c.ini", "--bus-load", "10", "--load-seconds", "86401"},
                                                "1-86400"},
                                         BadRow{{"--config", "c.ini", "--load-seconds", "5"}, "needs --bus-load"},
                                         BadRow{{"--config", "c.ini", "--bogus"}, "--bogus"}));

}  // namespace
}  // namespace taverlin
