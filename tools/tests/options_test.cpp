// The command lines of the three programs and their PORT argument.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "cli/cli_options.h"
#include "cli/open_channel.h"
#include "cli/port_name.h"
#include "config_check/config_options.h"
#include "server/server_options.h"
#include "sim/sim_options.h"

namespace taverlin {
namespace {

// Builds what main() would get. The pointers lead into one static list, so the next call
// invalidates the result of the one before: parse a line before making another.
std::vector<const char*> Argv(const std::vector<std::string>& words) {
    static std::vector<std::string> keep;
    keep = words;
    // Stands for argv[0], which is not an argument. It goes in before any pointer is taken,
    // because an insertion moves the strings.
    keep.insert(keep.begin(), "program");
    std::vector<const char*> argv;
    for (const std::string& word : keep) argv.push_back(word.c_str());
    return argv;
}

// The index is compared only when ok is true; the failing rows just carry 0.
struct PortRow {
    const char* text;
    bool ok;
    uint32_t index;
};

// GoogleTest finds this by its argument type and prints the row with it when a test fails. The
// quotes make the empty text visible.
void PrintTo(const PortRow& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class PortNames : public testing::TestWithParam<PortRow> {};

TEST_P(PortNames, Parse) {
    // 99 is no valid index, so a parser that succeeds without setting it is caught.
    uint32_t index = 99;
    std::string error;
    EXPECT_EQ(tools::ParsePortName(GetParam().text, index, &error), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(index, GetParam().index);
    } else {
        EXPECT_NE(error.find("COM0-COM31"), std::string::npos) << error;
    }
}

// The prefix COM may be missing or in any case, and a leading zero is allowed. 31 is the last port
// and 32 the first one refused. A device path is no port name at this level; the command line
// parsers accept it themselves.
INSTANTIATE_TEST_SUITE_P(Rows, PortNames,
                         testing::Values(PortRow{"3", true, 3}, PortRow{"COM3", true, 3}, PortRow{"com31", true, 31},
                                         PortRow{"Com0", true, 0}, PortRow{"07", true, 7}, PortRow{"32", false, 0},
                                         PortRow{"COM", false, 0}, PortRow{"COM-1", false, 0},
                                         PortRow{"3x", false, 0}, PortRow{"", false, 0}, PortRow{"COM123", false, 0},
                                         PortRow{"/dev/ttyS0", false, 0}));

TEST(DumpOptions, AllOptions) {
    tools::DumpOptions options;
    std::string error;
    const auto argv = Argv({"-f", "out.log", "-n", "5", "-T", "2000", "-q", "--dbc", "a.dbc", "--signals-only",
                            "--dbc", "b.dbc", "COM4", "conv.ini"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.interfaces[0].port, 4u);
    EXPECT_EQ(options.interfaces[0].config_path, "conv.ini");
    EXPECT_EQ(options.log_path, "out.log");
    EXPECT_EQ(options.count, 5u);
    EXPECT_EQ(options.idle_ms, 2000);
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.dbc_paths, (std::vector<std::string>{"a.dbc", "b.dbc"}));
    EXPECT_TRUE(options.signals_only);
    EXPECT_EQ(options.interfaces[0].name, "COM4");
}

TEST(DumpOptions, Defaults) {
    tools::DumpOptions options;
    std::string error;
    const auto argv = Argv({"-i", "can0", "3", "conv.ini"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.count, 0u);
    EXPECT_EQ(options.idle_ms, -1);
    EXPECT_FALSE(options.quiet);
    EXPECT_EQ(options.interfaces[0].name, "can0");
}

// A command line that must fail, shared by the tests of dump, send, sim and server.
struct BadRow {
    std::vector<std::string> words;
    // Only a piece is compared, so the rest of the message can be reworded without touching the
    // rows.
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
    // The result is checked before the message, and both checks run even if the first one fails.
    EXPECT_FALSE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Rows, BadDumpLines,
                         testing::Values(BadRow{{}, "required"}, BadRow{{"3"}, "required"},
                                         BadRow{{"40", "c.ini"}, "COM0-COM31"}, BadRow{{"-n", "0", "3", "c.ini"}, "-n"},
                                         BadRow{{"-n", "x", "3", "c.ini"}, "-n"}, BadRow{{"3", "c.ini", "-T"}, "-T"},
                                         BadRow{{"-X", "3", "c.ini"}, "-X"}, BadRow{{"3", "c.ini", "more"}, "more"},
                                         BadRow{{"-t", "q", "3", "c.ini"}, "-t needs a, d, z or A"},
                                         BadRow{{"-t", "3", "c.ini"}, "-t needs a, d, z or A"},
                                         BadRow{{"3,12G:7FF", "c.ini"}, "filter '12G:7FF'"},
                                         BadRow{{"--server", "h:5/can0,1:2,#FF"}, "no error frames"},
                                         BadRow{{"--server", "host"}, "HOST:PORT"},
                                         BadRow{{"--server", "h:0"}, "HOST:PORT"},
                                         BadRow{{"--server", "h:1/"}, "HOST:PORT"},
                                         BadRow{{"--server", "::1:5"}, "HOST:PORT"},
                                         BadRow{{"--server", "h:5/can0", "can1"}, "not both"},
                                         BadRow{{"--server", "h:5,1:7FF", "can1"}, "not both"},
                                         BadRow{{"3", "a.ini", "4"}, "'4' needs its CONFIG.ini"},
                                         BadRow{{"3", "a.ini", "COM3", "b.ini"}, "COM3 is given twice"},
                                         BadRow{{"x=3", "a.ini", "x=4", "b.ini"}, "two interfaces are named 'x'"},
                                         BadRow{{"a b=3", "a.ini"}, "interface name 'a b'"},
                                         BadRow{{"-i", "x", "3", "a.ini", "4", "b.ini"}, "-i names the one"},
                                         BadRow{{"-i", "x", "--server", "h:5", "any"}, "-i names the one"},
                                         BadRow{{"--server", "h:5", "any", "can0"}, "give it alone"},
                                         BadRow{{"--server", "h:5", "x=any"}, "keeps its own name"},
                                         BadRow{{"--server", "h:5", "can0", "can0"}, "two interfaces are named"},
                                         BadRow{{"--server", "h:5", "bus-name-too-long"}, "1-16 characters"},
                                         BadRow{{"--signals-only", "3", "c.ini"}, "--signals-only needs --dbc"},
                                         BadRow{{"3", "c.ini", "--dbc"}, "--dbc needs a value"},
                                         BadRow{{"--mqtt", "h:1883"}, "--mqtt needs mqtt://HOST:PORT"},
                                         BadRow{{"--mqtt", "mqtt://h/lab1"}, "PREFIX and BUS a name or '+'"},
                                         BadRow{{"--mqtt", "mqtt://h/lab1/#"}, "--mqtt needs"},
                                         BadRow{{"--mqtt", "mqtt://h/a/b/c"}, "--mqtt needs"},
                                         BadRow{{"--mqtt", "mqtt://h,12G:7FF"}, "filter '12G:7FF'"},
                                         BadRow{{"--mqtt", "mqtt://h", "can0"}, "--mqtt names the buses alone"},
                                         BadRow{{"--mqtt", "mqtt://h", "--server", "h:5"}, "alone"},
                                         BadRow{{"-i", "x", "--mqtt", "mqtt://h"}, "alone"},
                                         BadRow{{"--mqtt-auth-file", "a", "3", "c.ini"}, "alone"}));

TEST(DumpOptions, MqttTakesTheBrokerAndTheFiltersForEveryBus) {
    tools::DumpOptions options;
    std::string error;
    const auto argv = Argv({"--mqtt", "mqtts://broker:8884/lab1/+,123:7FF", "--mqtt-auth-file", "auth", "-n", "3"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ("mqtts://broker:8884/lab1/+", options.mqtt);
    EXPECT_EQ("auth", options.mqtt_auth_file);
    EXPECT_EQ("123:7FF", options.mqtt_buses.filter.Text());
    EXPECT_TRUE(options.interfaces.empty());
    EXPECT_EQ(3u, options.count);
}

// The interfaces of a command line, one "NAME PORT|BUS CONFIG FILTERS" each.
std::vector<std::string> Described(const std::vector<tools::InterfaceOption>& interfaces) {
    std::vector<std::string> described;
    for (const tools::InterfaceOption& one : interfaces) {
        const std::string target = !one.bus.empty()    ? "bus " + one.bus
                                   : one.device.empty() ? "COM" + std::to_string(one.port)
                                                        : one.device + "@" + std::to_string(one.port);
        described.push_back(one.name + " " + target + " " + one.config_path + " " + one.filter.Text());
    }
    return described;
}

struct InterfacesRow {
    std::vector<std::string> words;
    std::vector<std::string> interfaces;  // as Described gives them
};

void PrintTo(const InterfacesRow& row, std::ostream* out) {
    for (const std::string& word : row.words) *out << word << ' ';
}

class DumpInterfaces : public testing::TestWithParam<InterfacesRow> {};

TEST_P(DumpInterfaces, Parsed) {
    tools::DumpOptions options;
    std::string error;
    const auto argv = Argv(GetParam().words);
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(Described(options.interfaces), GetParam().interfaces);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DumpInterfaces,
    testing::Values(
        InterfacesRow{{"3", "a.ini"}, {"COM3 COM3 a.ini "}},
        InterfacesRow{{"-i", "x", "3,1:2", "a.ini"}, {"x COM3 a.ini 001:2"}},
        InterfacesRow{{"can0=COM3", "a.ini", "can1=4,123:7FF,j", "b.ini"},
                      {"can0 COM3 a.ini ", "can1 COM4 b.ini 123:7FF,j"}},
        InterfacesRow{{"COM3", "a.ini", "COM4", "b.ini"}, {"COM3 COM3 a.ini ", "COM4 COM4 b.ini "}},
        // Device paths take the indexes that no COM port given uses.
        InterfacesRow{{"0", "a.ini", "/dev/ttyUSB0", "b.ini", "x=/dev/pts/4", "c.ini"},
                      {"COM0 COM0 a.ini ", "ttyUSB0 /dev/ttyUSB0@1 b.ini ", "x /dev/pts/4@2 c.ini "}},
        InterfacesRow{{"/dev/ttyUSB0", "a.ini"}, {"ttyUSB0 /dev/ttyUSB0@0 a.ini "}},
        InterfacesRow{{"--server", "h:5"}, {"can0 bus can0  "}},
        InterfacesRow{{"--server", "h:5/can1,200:700"}, {"can1 bus can1  200:700"}},
        InterfacesRow{{"--server", "h:5", "can0", "log1=can1,100:700"}, {"can0 bus can0  ", "log1 bus can1  100:700"}},
        InterfacesRow{{"--server", "h:5", "any,7FF:7FF"}, {"any bus any  7FF:7FF"}}));

class SendInterfaces : public testing::TestWithParam<std::pair<InterfacesRow, std::vector<std::string>>> {};

TEST_P(SendInterfaces, ParsedUpToTheFirstFrame) {
    tools::SendOptions options;
    std::string error;
    const auto argv = Argv(GetParam().first.words);
    ASSERT_TRUE(tools::ParseSendOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(Described(options.interfaces), GetParam().first.interfaces);
    EXPECT_EQ(options.frames, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendInterfaces,
    testing::Values(
        std::make_pair(InterfacesRow{{"3", "a.ini", "-"}, {"COM3 COM3 a.ini "}}, std::vector<std::string>{"-"}),
        std::make_pair(InterfacesRow{{"can0=3", "a.ini", "can1=4", "b.ini", "-", "123#11"},
                                     {"can0 COM3 a.ini ", "can1 COM4 b.ini "}},
                       std::vector<std::string>{"-", "123#11"}),
        std::make_pair(InterfacesRow{{"3", "a.ini", "/dev/pts/2", "b.ini", "123#11", "4"},
                                     {"COM3 COM3 a.ini ", "2 /dev/pts/2@0 b.ini "}},
                       std::vector<std::string>{"123#11", "4"}),
        std::make_pair(InterfacesRow{{"3", "a.ini", "123"}, {"COM3 COM3 a.ini "}}, std::vector<std::string>{"123"}),
        std::make_pair(InterfacesRow{{"--server", "h:5", "can0", "x=can1", "-"}, {"can0 bus can0  ", "x bus can1  "}},
                       std::vector<std::string>{"-"}),
        std::make_pair(InterfacesRow{{"--server", "h:5/can2", "7FF#"}, {"can2 bus can2  "}},
                       std::vector<std::string>{"7FF#"})));

// candump's habits: filters after the interface, -t, -x.
TEST(DumpOptions, CandumpHabits) {
    tools::DumpOptions options;
    std::string error;
    const auto argv = Argv({"-t", "d", "-x", "--stats", "COM3,123:7FF,400~7F0", "conv.ini"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.interfaces[0].port, 3u);
    EXPECT_EQ(options.interfaces[0].name, "COM3") << "the filters are not part of the name";
    EXPECT_EQ(options.stamps, tools::StampMode::kDelta);
    EXPECT_TRUE(options.mark_direction);
    EXPECT_TRUE(options.stats);
    ASSERT_FALSE(options.interfaces[0].filter.empty());
    tools::BusFrame frame;
    frame.id = 0x123;
    EXPECT_TRUE(options.interfaces[0].filter.Passes(frame));
    frame.id = 0x40A;
    EXPECT_FALSE(options.interfaces[0].filter.Passes(frame)) << "neither filter passes 0x40A";

    const auto served = Argv({"-t", "A", "--server", "127.0.0.1:29536/can1,200:700,j"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(served.size()), served.data(), options, error)) << error;
    EXPECT_EQ(options.server, "127.0.0.1:29536/can1");
    EXPECT_EQ(options.interfaces[0].name, "can1");
    EXPECT_EQ(options.stamps, tools::StampMode::kDate);
    EXPECT_FALSE(options.mark_direction);
    frame.id = 0x2AB;
    EXPECT_TRUE(options.interfaces[0].filter.Passes(frame));
    frame.id = 0x1AB;
    EXPECT_FALSE(options.interfaces[0].filter.Passes(frame));

    const auto device = Argv({"/dev/ttyUSB0,7FF:7FF", "conv.ini"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(device.size()), device.data(), options, error)) << error;
    EXPECT_EQ(options.interfaces[0].device, "/dev/ttyUSB0");
    EXPECT_EQ(options.stamps, tools::StampMode::kAbsolute);
    EXPECT_FALSE(options.interfaces[0].filter.Passes(frame));
}

TEST(DumpOptions, ServerInPlaceOfPortAndConfig) {
    tools::DumpOptions options;
    std::string error;
    const auto argv = Argv({"-n", "2", "--server", "[::1]:29536/can1"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.server, "[::1]:29536/can1");
    EXPECT_EQ(options.interfaces[0].name, "can1") << "the bus names the log's interface";
    tools::ServerAddress address;
    ASSERT_TRUE(tools::ParseServerAddress(options.server, address));
    EXPECT_EQ(address.host, "::1");
    EXPECT_EQ(address.port, 29536);
    EXPECT_EQ(address.bus, "can1");
    ASSERT_TRUE(tools::ParseServerAddress("lab-pc:29536", address));
    EXPECT_EQ(address.host, "lab-pc");
    EXPECT_EQ(address.bus, "can0");
}

TEST(SendOptions, FramesInOrder) {
    tools::SendOptions options;
    std::string error;
    const auto argv = Argv({"COM3", "conv.ini", "123#11", "-", "456##1"});
    ASSERT_TRUE(tools::ParseSendOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.interfaces[0].port, 3u);
    EXPECT_EQ(options.frames, (std::vector<std::string>{"123#11", "-", "456##1"}));
    const auto served = Argv({"--server", "127.0.0.1:29536", "123#11", "-"});
    ASSERT_TRUE(tools::ParseSendOptions(static_cast<int>(served.size()), served.data(), options, error)) << error;
    EXPECT_EQ(options.server, "127.0.0.1:29536");
    EXPECT_EQ(options.frames, (std::vector<std::string>{"123#11", "-"}));
}

TEST(SendOptions, KeepTiming) {
    tools::SendOptions options;
    std::string error;
    // The timing option is given together with the dash in place of a frame.
    const auto argv = Argv({"-r", "3", "conv.ini", "-"});
    ASSERT_TRUE(tools::ParseSendOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_TRUE(options.keep_timing);
}

// A PORT with a '/' is a device path, served as device index 0.
struct DeviceRow {
    // The first positional word, as typed.
    const char* port;
    uint32_t index;
    // Empty for a COM port.
    const char* device;
    const char* interface_name;  // taverlin-dump's default
};

void PrintTo(const DeviceRow& row, std::ostream* out) { *out << row.port; }

class PortWords : public testing::TestWithParam<DeviceRow> {};

TEST_P(PortWords, DumpAndSendReadThemAlike) {
    const DeviceRow& row = GetParam();
    std::string error;
    tools::DumpOptions dump;
    const auto dump_argv = Argv({row.port, "c.ini"});
    ASSERT_TRUE(tools::ParseDumpOptions(static_cast<int>(dump_argv.size()), dump_argv.data(), dump, error)) << error;
    EXPECT_EQ(dump.interfaces[0].port, row.index);
    EXPECT_EQ(dump.interfaces[0].device, row.device);
    EXPECT_EQ(dump.interfaces[0].name, row.interface_name);
    tools::SendOptions send;
    const auto send_argv = Argv({row.port, "c.ini", "123#"});
    ASSERT_TRUE(tools::ParseSendOptions(static_cast<int>(send_argv.size()), send_argv.data(), send, error)) << error;
    EXPECT_EQ(send.interfaces[0].port, row.index);
    EXPECT_EQ(send.interfaces[0].device, row.device);
}

// A bare number gets COM in front for the interface name. A path gives the part after its last
// slash, so a pseudo terminal can end up with the plain name 3. A relative path needs its ./ to
// count as a device, since the slash is what decides.
INSTANTIATE_TEST_SUITE_P(Rows, PortWords,
                         testing::Values(DeviceRow{"COM5", 5, "", "COM5"}, DeviceRow{"12", 12, "", "COM12"},
                                         DeviceRow{"/dev/ttyUSB0", 0, "/dev/ttyUSB0", "ttyUSB0"},
                                         DeviceRow{"/dev/pts/3", 0, "/dev/pts/3", "3"},
                                         DeviceRow{"./converter", 0, "./converter", "converter"}));

class BadSendLines : public testing::TestWithParam<BadRow> {};

// The same two checks as for dump, with the rows that matter to sending.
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
                                         BadRow{{"-v", "3", "c.ini", "123#11"}, "-v"},
                                         BadRow{{"--server", "h:5"}, "no FRAME"},
                                         BadRow{{"--server", "h", "123#11"}, "HOST:PORT"},
                                         BadRow{{"3", "a.ini", "4", "123#11"}, "'4' needs its CONFIG.ini"},
                                         BadRow{{"3,1:2", "a.ini", "123#11"}, "filters are taverlin-dump's"},
                                         BadRow{{"--server", "h:5", "can0"}, "no FRAME"}));

// What a line gives when it parses. The path, quiet and help fields of a failing row are not
// compared.
struct ConfigRow {
    std::vector<std::string> words;
    bool ok;
    const char* path;
    bool quiet;
    bool help;
};

void PrintTo(const ConfigRow& row, std::ostream* out) {
    for (const std::string& word : row.words) *out << word << ' ';
}

class ConfigLines : public testing::TestWithParam<ConfigRow> {};

TEST_P(ConfigLines, Parse) {
    const ConfigRow& row = GetParam();
    tools::ConfigOptions options;
    std::string error;
    const auto argv = Argv(row.words);
    // A wrong result ends the test here, since the options would mean nothing.
    ASSERT_EQ(tools::ParseConfigOptions(static_cast<int>(argv.size()), argv.data(), options, error), row.ok) << error;
    // After an expected failure there is nothing more to compare.
    if (!row.ok) return;
    EXPECT_EQ(options.path, row.path);
    EXPECT_EQ(options.quiet, row.quiet);
    EXPECT_EQ(options.help, row.help);
}

// Help succeeds without a path, but an empty line does not. Exactly one path is accepted.
INSTANTIATE_TEST_SUITE_P(Rows, ConfigLines,
                         testing::Values(ConfigRow{{"c.ini"}, true, "c.ini", false, false},
                                         ConfigRow{{"-q", "c.ini"}, true, "c.ini", true, false},
                                         ConfigRow{{"--help"}, true, "", false, true},
                                         ConfigRow{{}, false, "", false, false},
                                         ConfigRow{{"a.ini", "b.ini"}, false, "", false, false},
                                         ConfigRow{{"-x", "c.ini"}, false, "", false, false}));

TEST(SimOptions, AllOptions) {
    sim::SimOptions options;
    std::string error;
    // Neither --pty nor --link can join this line, as the parser refuses each of them together
    // with --device. The --line-timing option is left out on purpose for the last check.
    const auto argv = Argv({"--config", "c.ini", "--device", "/dev/ttyUSB0", "--loopback", "--replay", "r.log",
                            "--com", "7", "--interface", "bus", "--pause", "20", "--delay", "1500", "-v",
                            "--bus-load", "1329", "--load-seconds", "10", "--load-mix"});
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
    EXPECT_TRUE(options.load_mix);
    EXPECT_TRUE(options.line_timing) << "a bus load needs the line's timing";
}

TEST(SimOptions, LineTimingAlone) {
    sim::SimOptions options;
    std::string error;
    const auto argv = Argv({"--config", "c.ini", "--line-timing"});
    ASSERT_TRUE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_TRUE(options.line_timing);
    EXPECT_EQ(options.bus_load, 0u);
    EXPECT_FALSE(options.realtime);
}

TEST(SimOptions, Realtime) {
    sim::SimOptions options;
    std::string error;
    const auto argv = Argv({"--config", "c.ini", "--line-timing", "--realtime"});
    ASSERT_TRUE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_TRUE(options.realtime);
    EXPECT_TRUE(options.line_timing);
}

TEST(SimOptions, UsbAdapter) {
    // The first row gives the adapter's defaults, the others both ends of the latency range and a
    // packet size near each. In the last row the two values come before --usb-adapter, so the
    // parser can check that they belong together only after it has read the whole line.
    for (const auto& [words, packet, latency] :
         {std::tuple<std::vector<std::string>, uint32_t, uint32_t>{{"--usb-adapter"}, 62, 16},
          {{"--usb-adapter", "--usb-packet", "510", "--usb-latency", "1"}, 510, 1},
          {{"--usb-latency", "255", "--usb-packet", "1", "--usb-adapter"}, 1, 255}}) {
        // Fresh options for each row, so that no value of the row before can pass for a default.
        sim::SimOptions options;
        std::string error;
        std::vector<std::string> line{"--config", "c.ini"};
        line.insert(line.end(), words.begin(), words.end());
        const auto argv = Argv(line);
        ASSERT_TRUE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
        EXPECT_TRUE(options.usb_adapter);
        EXPECT_TRUE(options.line_timing) << "the adapter takes what leaves the modelled line";
        EXPECT_EQ(options.usb.packet_bytes, packet);
        EXPECT_EQ(options.usb.latency_ms, latency);
    }
}

TEST(SimOptions, Link) {
    sim::SimOptions options;
    std::string error;
    // A link goes without --device, because the two are refused together.
    const auto argv = Argv({"--config", "c.ini", "--link", "/tmp/converter"});
    ASSERT_TRUE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.link_path, "/tmp/converter");
}

// Every option the parser takes has a line of its own in --help.
TEST(SimOptions, HelpDescribesEveryOption) {
    for (const char* option : {"--config", "--pty", "--device", "--link", "--loopback", "--replay", "--delay", "--com",
                               "--interface", "--pause", "--line-timing", "--bus-load", "--load-seconds", "--load-mix",
                               "--usb-adapter", "--usb-packet", "--usb-latency", "--realtime", "--verbose", "--help"}) {
        EXPECT_NE(std::string(sim::kSimUsage).find(std::string("\n  ") + option), std::string::npos) << option;
    }
}

TEST(SimOptions, Defaults) {
    sim::SimOptions options;
    std::string error;
    // The configuration is the one thing the simulator cannot do without.
    const auto argv = Argv({"--config", "c.ini"});
    ASSERT_TRUE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_TRUE(options.device.empty());
    EXPECT_FALSE(options.loopback);
    EXPECT_EQ(options.com, 3u);
    // The parser refuses --pause -1, so this value tells a missing option from a given one.
    EXPECT_EQ(options.pause_ms, -1);
    EXPECT_EQ(options.interface_name, "sim0");
    EXPECT_FALSE(options.line_timing);
    EXPECT_EQ(options.bus_load, 0u);
    // Zero is refused on the command line for the load and its duration, so here it can only mean
    // not given.
    EXPECT_EQ(options.load_seconds, 0u);
    EXPECT_FALSE(options.usb_adapter);
    EXPECT_FALSE(options.load_mix);
}

class BadSimLines : public testing::TestWithParam<BadRow> {};

TEST_P(BadSimLines, Rejected) {
    sim::SimOptions options;
    std::string error;
    const auto argv = Argv(GetParam().words);
    EXPECT_FALSE(sim::ParseSimOptions(static_cast<int>(argv.size()), argv.data(), options, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

// The numbers lie just outside their ranges, such as 0 and 100000 for a load of 1-99999; 86400
// seconds are a day. 1e3 shows that only plain digits are read. The options for duration and mix
// need a load, and those for packet and latency need the adapter, so each is refused without it.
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
                                         BadRow{{"--config", "c.ini", "--load-mix"}, "--load-mix needs --bus-load"},
                                         BadRow{{"--config", "c.ini", "--device", "/dev/x", "--link", "l"}, "--link"},
                                         BadRow{{"--config", "c.ini", "--usb-adapter", "--usb-packet", "0"}, "1-4096"},
                                         BadRow{{"--config", "c.ini", "--usb-adapter", "--usb-packet", "4097"},
                                                "1-4096"},
                                         BadRow{{"--config", "c.ini", "--usb-adapter", "--usb-latency", "0"}, "1-255"},
                                         BadRow{{"--config", "c.ini", "--usb-adapter", "--usb-latency", "256"},
                                                "1-255"},
                                         BadRow{{"--config", "c.ini", "--usb-latency", "5"}, "need --usb-adapter"},
                                         BadRow{{"--config", "c.ini", "--usb-packet", "64"}, "need --usb-adapter"},
                                         BadRow{{"--config", "c.ini", "--bogus"}, "--bogus"}));

// A line and the complete options it must give, defaults included.
struct ServerRow {
    std::vector<std::string> words;
    server::ServerOptions expected;
};

server::BusPort Bus(const std::string& name, uint32_t port, const std::string& device, const std::string& config) {
    server::BusPort bus;
    bus.name = name;
    bus.port = port;
    bus.device = device;
    bus.config_path = config;
    return bus;
}

server::ServerOptions Served(void (*change)(server::ServerOptions&)) {
    server::ServerOptions options;
    options.buses = {Bus("can0", 3, "", "c.ini")};
    change(options);
    return options;
}

class ServerLines : public testing::TestWithParam<ServerRow> {};

TEST_P(ServerLines, Parsed) {
    server::ServerOptions options;
    std::string error;
    const auto argv = Argv(GetParam().words);
    ASSERT_TRUE(server::ParseServerOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    const server::ServerOptions& expected = GetParam().expected;
    ASSERT_EQ(options.buses.size(), expected.buses.size());
    for (size_t i = 0; i < expected.buses.size(); ++i) {
        EXPECT_EQ(options.buses[i].name, expected.buses[i].name) << i;
        EXPECT_EQ(options.buses[i].port, expected.buses[i].port) << i;
        EXPECT_EQ(options.buses[i].device, expected.buses[i].device) << i;
        EXPECT_EQ(options.buses[i].config_path, expected.buses[i].config_path) << i;
    }
    EXPECT_EQ(options.listen_host, expected.listen_host);
    EXPECT_EQ(options.listen_port, expected.listen_port);
    EXPECT_EQ(options.exit_when_gone, expected.exit_when_gone);
    EXPECT_EQ(options.allow, expected.allow);
    EXPECT_EQ(options.max_clients, expected.max_clients);
    EXPECT_EQ(options.beacon, expected.beacon);
    EXPECT_EQ(options.verbose, expected.verbose);
    const mqtt::MqttOptions& link = options.mqtt;
    EXPECT_EQ(std::tie(link.enabled, link.host, link.port, link.tls, link.ca_file, link.insecure),
              std::tie(expected.mqtt.enabled, expected.mqtt.host, expected.mqtt.port, expected.mqtt.tls,
                       expected.mqtt.ca_file, expected.mqtt.insecure));
    EXPECT_EQ(std::tie(link.auth_file, link.client_id, link.prefix, link.qos, link.per_frame, link.send),
              std::tie(expected.mqtt.auth_file, expected.mqtt.client_id, expected.mqtt.prefix, expected.mqtt.qos,
                       expected.mqtt.per_frame, expected.mqtt.send));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServerLines,
    testing::Values(
        ServerRow{{"COM3", "c.ini"}, Served([](server::ServerOptions&) {})},
        ServerRow{{"/dev/ttyUSB0", "c.ini"}, Served([](server::ServerOptions& o) {
                      o.buses = {Bus("can0", 0, "/dev/ttyUSB0", "c.ini")};
                  })},
        ServerRow{{"./pty", "c.ini"}, Served([](server::ServerOptions& o) {
                      o.buses = {Bus("can0", 0, "./pty", "c.ini")};
                  })},
        ServerRow{{"--listen", "0.0.0.0:0", "3", "c.ini"}, Served([](server::ServerOptions& o) {
                      o.listen_host = "0.0.0.0";
                      o.listen_port = 0;
                  })},
        ServerRow{{"--listen", "[::1]:29537", "3", "c.ini"}, Served([](server::ServerOptions& o) {
                      o.listen_host = "::1";
                      o.listen_port = 29537;
                  })},
        ServerRow{{"--bus", "vcan7", "--max-clients", "2", "--beacon", "--verbose", "3", "c.ini"},
                  Served([](server::ServerOptions& o) {
                      o.buses[0].name = "vcan7";
                      o.max_clients = 2;
                      o.beacon = true;
                      o.verbose = true;
                  })},
        ServerRow{{"--allow", "10.0.0.0/8", "3", "--allow", "::1/128", "c.ini"}, Served([](server::ServerOptions& o) {
                      o.allow = {"10.0.0.0/8", "::1/128"};
                  })},
        ServerRow{{"vcan7=COM3", "c.ini", "--when-gone", "wait"}, Served([](server::ServerOptions& o) {
                      o.buses[0].name = "vcan7";
                      o.exit_when_gone = false;
                  })},
        // Several pairs: named, or can<k> by position; a device path takes
        // the first index no COM name holds; they wait for a converter
        // unless told to exit.
        ServerRow{{"can0=COM3", "classic.ini", "can1=/dev/ttyUSB1", "fd.ini"}, Served([](server::ServerOptions& o) {
                      o.buses = {Bus("can0", 3, "", "classic.ini"), Bus("can1", 0, "/dev/ttyUSB1", "fd.ini")};
                      o.exit_when_gone = false;
                  })},
        ServerRow{{"COM0", "a.ini", "/dev/a=b", "b.ini", "x=COM2", "c.ini", "/dev/c", "d.ini"},
                  Served([](server::ServerOptions& o) {
                      o.buses = {Bus("can0", 0, "", "a.ini"), Bus("can1", 1, "/dev/a=b", "b.ini"),
                                 Bus("x", 2, "", "c.ini"), Bus("can3", 3, "/dev/c", "d.ini")};
                      o.exit_when_gone = false;
                  })},
        ServerRow{{"--when-gone", "exit", "3", "a.ini", "4", "b.ini"}, Served([](server::ServerOptions& o) {
                      o.buses = {Bus("can0", 3, "", "a.ini"), Bus("can1", 4, "", "b.ini")};
                  })},
        ServerRow{{"--mqtt", "mqtt://broker:1884", "--mqtt-prefix", "lab1", "--mqtt-qos", "1", "3", "c.ini"},
                  Served([](server::ServerOptions& o) {
                      o.mqtt.enabled = true;
                      o.mqtt.host = "broker";
                      o.mqtt.port = 1884;
                      o.mqtt.prefix = "lab1";
                      o.mqtt.qos = 1;
                  })},
        ServerRow{{"--mqtt", "mqtts://[::1]/", "--mqtt-ca", "ca.pem", "--mqtt-insecure", "--mqtt-auth-file", "a",
                   "--mqtt-client-id", "pc7", "3", "c.ini"},
                  Served([](server::ServerOptions& o) {
                      o.mqtt.enabled = true;
                      o.mqtt.host = "::1";
                      o.mqtt.port = 8883;
                      o.mqtt.tls = true;
                      o.mqtt.ca_file = "ca.pem";
                      o.mqtt.insecure = true;
                      o.mqtt.auth_file = "a";
                      o.mqtt.client_id = "pc7";
                  })},
        ServerRow{{"--mqtt", "mqtt://10.0.0.1", "--mqtt-per-frame", "3", "c.ini"}, Served([](server::ServerOptions& o) {
                      o.mqtt.enabled = true;
                      o.mqtt.host = "10.0.0.1";
                      o.mqtt.per_frame = true;
                  })},
        ServerRow{{"--mqtt-send", "--mqtt", "mqtt://10.0.0.1", "3", "c.ini"}, Served([](server::ServerOptions& o) {
                      o.mqtt.enabled = true;
                      o.mqtt.host = "10.0.0.1";
                      o.mqtt.send = true;
                  })}));

class BadServerLines : public testing::TestWithParam<BadRow> {};

TEST_P(BadServerLines, Rejected) {
    server::ServerOptions options;
    std::string error;
    const auto argv = Argv(GetParam().words);
    EXPECT_FALSE(server::ParseServerOptions(static_cast<int>(argv.size()), argv.data(), options, error));
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadServerLines,
    testing::Values(BadRow{{}, "PORT and CONFIG.ini"}, BadRow{{"3"}, "PORT and CONFIG.ini"},
                    BadRow{{"3", "c.ini", "x"}, "'x' has no CONFIG.ini"},
                    BadRow{{"can0=3", "a.ini", "can0=4", "b.ini"}, "bus name 'can0' is given twice"},
                    BadRow{{"3", "a.ini", "can0=4", "b.ini"}, "bus name 'can0' is given twice"},
                    BadRow{{"3", "a.ini", "COM3", "b.ini"}, "port COM3 is given twice"},
                    BadRow{{"/dev/x", "a.ini", "/dev/x", "b.ini"}, "port /dev/x is given twice"},
                    BadRow{{"abcdefghijklmnopq=3", "a.ini"}, "bus name 'abcdefghijklmnopq' is not"},
                    BadRow{{"a b=3", "a.ini"}, "bus name 'a b' is not"},
                    BadRow{{"a<b=3", "a.ini"}, "without '<', '>' or spaces"},
                    BadRow{{"=3", "a.ini"}, "bus name '' is not"},
                    BadRow{{"--bus", "x", "3", "a.ini", "4", "b.ini"}, "--bus names the bus of a single"},
                    BadRow{{"--bus", "x", "y=3", "a.ini"}, "--bus names the bus of a single"},
                    BadRow{{"--when-gone", "later", "3", "a.ini"}, "--when-gone needs exit or wait"}, BadRow{{"COM32", "c.ini"}, "COM0-COM31"},
                    BadRow{{"--listen", "3", "c.ini"}, "--listen needs HOST:PORT"},
                    BadRow{{"--listen", "1.2.3.4:65536", "3", "c.ini"}, "--listen"},
                    BadRow{{"--listen", "::1:5", "3", "c.ini"}, "--listen"},
                    BadRow{{"--listen", ":5", "3", "c.ini"}, "--listen"},
                    BadRow{{"--bus", "a<b", "3", "c.ini"}, "--bus"},
                    BadRow{{"--bus", "abcdefghijklmnopq", "3", "c.ini"}, "--bus"},
                    BadRow{{"--max-clients", "0", "3", "c.ini"}, "--max-clients"},
                    BadRow{{"--max-clients", "1001", "3", "c.ini"}, "--max-clients"},
                    BadRow{{"3", "c.ini", "--allow"}, "needs a value"},
                    BadRow{{"--port", "1", "3", "c.ini"}, "unknown option '--port'"},
                    BadRow{{"--mqtt", "tcp://broker:1883", "3", "c.ini"}, "--mqtt needs mqtt://HOST:PORT"},
                    BadRow{{"--mqtt", "mqtt://broker:0", "3", "c.ini"}, "--mqtt needs"},
                    BadRow{{"--mqtt", "mqtt://", "3", "c.ini"}, "--mqtt needs"},
                    BadRow{{"--mqtt", "mqtt://b", "--mqtt-qos", "2", "3", "c.ini"}, "--mqtt-qos needs 0 or 1"},
                    BadRow{{"--mqtt", "mqtt://b", "--mqtt-prefix", "a/b", "3", "c.ini"}, "one topic level"},
                    BadRow{{"--mqtt", "mqtt://b", "--mqtt-prefix", "a+", "3", "c.ini"}, "one topic level"},
                    BadRow{{"--mqtt", "mqtt://b", "--mqtt-insecure", "3", "c.ini"}, "needs an mqtts:// broker"},
                    BadRow{{"--mqtt-prefix", "lab1", "3", "c.ini"}, "need --mqtt"},
                    BadRow{{"--mqtt-per-frame", "3", "c.ini"}, "need --mqtt"},
                    BadRow{{"--mqtt-send", "3", "c.ini"}, "need --mqtt"},
                    BadRow{{"3", "c.ini", "--mqtt"}, "--mqtt needs a value"}));

}  // namespace
}  // namespace taverlin
