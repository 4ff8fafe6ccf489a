// The three programs run against each other over a pseudo-terminal: frames
// sent with taverlin-send reach the simulated bus, frames the simulator is
// given reach taverlin-dump, whose log can-utils reads. And the errors a
// user meets: a missing port, a bad INI file, a malformed frame.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "program_support.h"
#include "cli/can_channel.h"
#include "common/can_text.h"

namespace taverlin::tools {
namespace {

const std::string kSim = TAVERLIN_SIM_PROGRAM;
const std::string kDump = TAVERLIN_DUMP_PROGRAM;
const std::string kSend = TAVERLIN_SEND_PROGRAM;
const std::string kConfig = TAVERLIN_CONFIG_PROGRAM;

// The frame column of candump -L lines.
std::vector<std::string> FrameColumn(const std::string& text) {
    // The frame is what follows the last space. For a line without a space rfind gives npos, and
    // npos + 1 wraps to 0, so that line is kept whole and shows up in the comparison.
    std::vector<std::string> frames;
    for (const std::string& line : Lines(text)) frames.push_back(line.substr(line.rfind(' ') + 1));
    return frames;
}

// A file that cannot be opened gives an empty string, just as an empty file does, so a test has to
// compare the content or count its lines to notice the difference.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Asks for execute permission, so that the can-utils tests can skip instead of failing on a
// machine that lacks the programs.
bool Installed(const std::string& program) { return access(program.c_str(), X_OK) == 0; }

// A simulator on a fresh pseudo-terminal, and the environment that makes
// COM3 of the tools that pseudo-terminal.
class Converter {
public:
    // Returns true once the simulator has announced its device, so a test may start a tool
    // straight away. False means that the program did not start or announced nothing within the
    // limit; its standard error, through child(), then tells more.
    bool Start(const std::string& ini, const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {kSim, "--config", ini, "--com", "3"};
        argv.insert(argv.end(), options.begin(), options.end());
        if (!child_.Start(argv)) return false;
        const std::string device = AnnouncedDevice(child_, 3);
        // The tools get the device through this list, not through setenv in the test process, so
        // one test's pseudo-terminal does not leak into the next test.
        environment_ = {{"TAVERLIN_COM3", device}};
        return !device.empty();
    }
    const Environment& environment() const { return environment_; }
    ChildProcess& child() { return child_; }
    // Waits for at least `count` lines that are not empty. Surplus frames end the wait too, so a
    // test compares the whole output afterwards to catch a duplicate or a split frame.
    bool WaitForFrames(size_t count) {
        return child_.WaitFor([&] { return Lines(child_.out()).size() >= count; }, kLimitMs);
    }
    // Ends the simulator and gives its last line of counts (with the line
    // model), empty without one.
    std::string CountsAtExit() {
        // Stopped before its output is read, so that counts printed on the way out are included.
        // The simulator is gone afterwards, so the bus output is best checked first.
        child_.Stop(kLimitMs);
        return LastCounts(child_.err());
    }

private:
    ChildProcess child_;
    Environment environment_;
};

// One conversion mode with its traffic in both directions. What arrives is listed apart from what
// was given, because a mode may change a frame on its way: the identifier in mode 1, the segment
// bytes in mode 4.
struct ModeRow {
    const char* name;
    std::vector<std::string> ini;
    std::vector<std::string> sent;        // given to taverlin-send
    std::vector<std::string> on_bus;      // what the simulator prints
    std::vector<std::string> from_bus;    // given to the simulator
    std::vector<std::string> delivered;   // what taverlin-dump prints
};

// GoogleTest finds this overload through the row's namespace and prints the name instead of the
// raw bytes of the struct, so it has to stay in the same namespace as the row.
void PrintTo(const ModeRow& row, std::ostream* out) { *out << row.name; }


class BothWays : public testing::TestWithParam<ModeRow> {};

// The two directions run one after the other on one simulator, because a port takes one user at a
// time: taverlin-send has exited by the time taverlin-dump opens the pseudo-terminal. The bus
// output is compared before the second direction begins.
TEST_P(BothWays, FramesTravelThroughTheLibrary) {
    const ModeRow& row = GetParam();
    Scratch scratch;
    const std::string ini = scratch.Ini("converter.ini", row.ini);
    Converter converter;
    ASSERT_TRUE(converter.Start(ini)) << converter.child().err();

    std::vector<std::string> send = {kSend, "COM3", ini};
    send.insert(send.end(), row.sent.begin(), row.sent.end());
    const Result sent = RunProgram(send, converter.environment());
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(converter.WaitForFrames(row.on_bus.size())) << converter.child().out();
    EXPECT_EQ(FrameColumn(converter.child().out()), row.on_bus);

    const std::string log = scratch.Path("dump.log");
    ChildProcess dump;
    // With -n the dump ends by itself after as many frames as the row expects, so its exit status
    // can be checked without stopping it from outside. The port is given as a plain 3 here, where
    // the sender was given COM3.
    ASSERT_TRUE(dump.Start({kDump, "-n", std::to_string(row.delivered.size()), "-T", "10000", "-f", log, "3", ini},
                           converter.environment()));
    // The library empties its buffers when it starts, so frames put on the bus before this message
    // could be lost and the dump would wait for them in vain.
    ASSERT_TRUE(dump.WaitFor([&] { return dump.err().find("listening") != std::string::npos; }, kLimitMs))
        << dump.err();
    for (const std::string& frame : row.from_bus) converter.child().Write(frame + "\n");
    ASSERT_EQ(dump.Wait(3 * kLimitMs), 0) << dump.err();
    EXPECT_EQ(FrameColumn(dump.out()), row.delivered);
    EXPECT_EQ(ReadFile(log), dump.out()) << "the log file holds what was printed";
    // The six characters behind the closing parenthesis are the channel with a space on either
    // side. It reads COM3 although the command line said 3, so both spellings give the same log.
    for (const std::string& line : Lines(dump.out())) EXPECT_EQ(line.substr(line.find(')') + 1, 6), " COM3 ");
    EXPECT_EQ(converter.child().Stop(kLimitMs), 0) << converter.child().err();
}

// In the transparent row can_id=291 is 0x123, so 7FF#1122 reaches the bus as 123#1122. In the CAN
// FD row 00000456 has eight digits and must stay an extended identifier, although its value would
// fit a standard one. In the Modbus row the two segments leave with first bytes 80 and C1 and must
// appear as 81 and C2, so a plain copy of the frames would fail.
INSTANTIATE_TEST_SUITE_P(
    Modes, BothWays,
    testing::Values(
        ModeRow{"transparent",
                {"[UART]", "baud=115200", "[CAN]", "can_id=291", "type=0", "[FORWARD]", "mode=1"},
                {"7FF#1122", "456#AABBCCDDEEFF0011"},
                {"123#1122", "123#AABBCCDDEEFF0011"},
                {"456#0102", "7FF#"},
                {"456#0102", "7FF#"}},
        ModeRow{"transparent_with_id",
                {"[UART]", "[CAN]", "[FORWARD]", "mode=2", "can_id_len=2", "can_id_offset=1"},
                {"123#1122", "7FF#"},
                {"123#1122", "7FF#"},
                {"321#AABB"},
                {"321#AABB"}},
        ModeRow{"format_conversion_fd",
                {"[UART]", "[CAN]", "type=1", "[FORWARD]", "mode=3"},
                {"123##1AABB", "12345678##0112233445566778899AABBCC"},
                {"123##1AABB", "12345678##0112233445566778899AABBCC"},
                {"456##1112233", "00000456##0"},
                {"456##1112233", "00000456##0"}},
        ModeRow{"modbus",
                {"[UART]", "[CAN]", "[FORWARD]", "mode=4"},
                {"001#000300000001", "005#8010000100020400", "005#C10A0102"},
                {"001#000300000001", "005#8110000100020400", "005#C20A0102"},
                {"005#8110000100020400", "005#C20A0102"},
                {"005#8110000100020400", "005#C20A0102"}}),
    [](const auto& info) { return info.param.name; });

// Programs that close the port right after their last frame, against a
// converter whose line has real timing: what they sent must reach the bus
// whole and as the frames they were.
class Closing : public testing::Test {
protected:
    Scratch scratch_;
    Converter converter_;
};

TEST_F(Closing, FourSendRunsInARowGiveFourFrames) {
    // Transparent frames are told apart by the gap alone: a program that
    // closes within the gap of its frame would let the next program's frame
    // join it. 200 ms is longer than starting the next program takes.
    const std::string ini = scratch_.Ini(
        "c.ini", {"[UART]", "[CAN]", "can_id=291", "[FORWARD]", "mode=1", "uart_frame_timeout=200"});
    ASSERT_TRUE(converter_.Start(ini, {"--line-timing"})) << converter_.child().err();
    // The converter replaces 7FF by the configured 0x123 in all four frames, so the data byte
    // alone tells which program run a frame came from.
    const std::vector<std::string> frames = {"7FF#01", "7FF#02", "7FF#03", "7FF#04"};
    for (const std::string& frame : frames) {
        const Result sent = RunProgram({kSend, "COM3", ini, frame}, converter_.environment());
        ASSERT_EQ(sent.status, 0) << sent.err;
    }
    // The result of the wait is left unchecked on purpose: joined frames are fewer than four and
    // let it run to the limit, and the comparison below then shows what did arrive.
    converter_.WaitForFrames(frames.size());
    EXPECT_EQ(FrameColumn(converter_.child().out()),
              (std::vector<std::string>{"123#01", "123#02", "123#03", "123#04"}));
    // LineCount gives -1 when there is no line of counts, so a simulator that reports nothing
    // fails here as well as one that saw a merge. The counts come last because fetching them stops
    // the simulator.
    EXPECT_EQ(LineCount(converter_.CountsAtExit(), "merged"), 0) << converter_.child().err();
}

TEST_F(Closing, FramesSentJustBeforeTheCloseAreOnTheLineWhole) {
    // At 9600 baud a CAN FD record takes 72 ms on the line, so most of the
    // batch still waits in the driver when the program closes the port.
    const std::string ini =
        scratch_.Ini("c.ini", {"[UART]", "baud=9600", "[CAN]", "type=1", "[FORWARD]", "mode=3"});
    // At real-time priority where allowed, so that a busy machine does not
    // make the converter read two records late as one burst.
    ASSERT_TRUE(converter_.Start(ini, {"--line-timing", "--realtime"})) << converter_.child().err();
    std::vector<std::string> send = {kSend, "COM3", ini};
    std::vector<std::string> expected;
    for (int i = 1; i <= 8; ++i) {
        const std::string frame = "12" + std::to_string(i) + "##1" + std::string(128, static_cast<char>('0' + i));
        send.push_back(frame);
        expected.push_back(frame);
    }
    const Result sent = RunProgram(send, converter_.environment());
    ASSERT_EQ(sent.status, 0) << sent.err;
    converter_.WaitForFrames(expected.size());
    EXPECT_EQ(FrameColumn(converter_.child().out()), expected);
    // Each write waits until the one before has left the line and the gap
    // has passed: the converter sees every record as a burst of its own.
    EXPECT_EQ(LineCount(converter_.CountsAtExit(), "merged"), 0) << converter_.child().err();
}

// The log of taverlin-dump as can-utils reads it.
class CanUtils : public testing::Test {
protected:
    // Records a fresh log for each test. The simulator and the dump are local, so both are gone
    // before the test body runs and the file is what remains. A fatal failure in here keeps
    // GoogleTest from running the body on a log that is incomplete.
    void SetUp() override {
        const std::string ini = scratch_.Ini("converter.ini", {"[UART]", "[CAN]", "[FORWARD]", "mode=3"});
        Converter converter;
        ASSERT_TRUE(converter.Start(ini)) << converter.child().err();
        ChildProcess dump;
        ASSERT_TRUE(dump.Start({kDump, "-q", "-n", "3", "-T", "10000", "-f", log(), "COM3", ini},
                               converter.environment()));
        ASSERT_TRUE(dump.WaitFor([&] { return dump.err().find("listening") != std::string::npos; }, kLimitMs));
        // Three shapes that a log reader has to tell apart: a standard data frame, an extended
        // remote frame and a data frame without data. The tests below rely on this order and on
        // the count of three.
        converter.child().Write("123#11223344\n1ABCDE00#R\n7FF#\n");
        ASSERT_EQ(dump.Wait(3 * kLimitMs), 0) << dump.err();
        ASSERT_EQ(Lines(ReadFile(log())).size(), 3u) << ReadFile(log());
    }
    std::string log() const { return scratch_.Path("dump.log"); }

private:
    Scratch scratch_;
};

// log2asc also writes lines that are not frames, so those with Rx are picked out first. The
// expected texts include the column padding: "d 4" is a data frame of four bytes, the x behind an
// identifier marks it as extended, and r stands for a remote frame.
TEST_F(CanUtils, Log2AscReadsTheLog) {
    if (!Installed("/usr/bin/log2asc")) GTEST_SKIP() << "log2asc is missing: install can-utils";
    const Result asc = RunProgram({"/usr/bin/log2asc", "-I", log(), "COM3"});
    ASSERT_EQ(asc.status, 0) << asc.err;
    std::vector<std::string> frames;
    for (const std::string& line : Lines(asc.out))
        if (line.find(" Rx ") != std::string::npos) frames.push_back(line);
    ASSERT_EQ(frames.size(), 3u) << asc.out;
    EXPECT_NE(frames[0].find("123             Rx   d 4 11 22 33 44"), std::string::npos) << frames[0];
    EXPECT_NE(frames[1].find("1ABCDE00x       Rx   r"), std::string::npos) << frames[1];
}

TEST_F(CanUtils, CanplayerReplaysTheLog) {
    if (!Installed("/usr/bin/canplayer")) GTEST_SKIP() << "canplayer is missing: install can-utils";
    // canplayer opens a CAN socket before it reads a line; its stdout hook
    // then prints every line it would send.
    const Result played = RunProgram({"/usr/bin/canplayer", "-t", "-I", log(), "stdout=COM3"});
    // Skips for this one message alone; any other failure of canplayer still fails the test at the
    // status check below.
    if (played.status != 0 && played.err.find("Address family not supported") != std::string::npos)
        GTEST_SKIP() << "this kernel has no CAN sockets, which canplayer needs to start";
    ASSERT_EQ(played.status, 0) << played.err;
    // Both sides are cut down to the frame column, because the replay has to keep the frames and
    // not the rest of the line.
    EXPECT_EQ(FrameColumn(played.out), FrameColumn(ReadFile(log())));
}

// ---- errors ----

struct ErrorRow {
    const char* name;
    std::string program;
    std::vector<std::string> args;  // "GOOD", "LF", "NOFORWARD", "MISSING", ... stand for files
    // False leaves COM3 pointing at a path that does not exist. For a row about some other error
    // this also shows that the error is found before the port is opened.
    bool port_exists;
    const char* says;
};

void PrintTo(const ErrorRow& row, std::ostream* out) { *out << row.name; }

class Errors : public testing::TestWithParam<ErrorRow> {};

// Words such as GOOD or LF are replaced by the path of a file written for this row, and anything
// else is passed on as it stands. A literal argument therefore must not be spelled like one of
// these words, and a new word needs its own branch before the last one.
TEST_P(Errors, MessageAndNonZeroExit) {
    const ErrorRow& row = GetParam();
    Scratch scratch;
    const std::vector<std::string> good = {"[UART]", "[CAN]", "[FORWARD]", "mode=1"};
    std::vector<std::string> argv = {row.program};
    for (const std::string& arg : row.args) {
        if (arg == "GOOD")
            argv.push_back(scratch.Ini("good.ini", good));
        else if (arg == "LF")
            argv.push_back(scratch.Ini("lf.ini", good, "\n"));
        else if (arg == "NOFORWARD")
            argv.push_back(scratch.Ini("noforward.ini", {"[UART]", "[CAN]"}));
        else if (arg == "MODE0")
            argv.push_back(scratch.Ini("mode0.ini", {"[UART]", "[CAN]", "[FORWARD]"}));
        else if (arg == "LOWER")
            argv.push_back(scratch.Ini("lower.ini", {"[UART]", "[can]", "[FORWARD]", "mode=1"}));
        else if (arg == "BADNUMBER")
            argv.push_back(scratch.Ini("badnumber.ini", {"[UART]", "baud=fast", "[CAN]", "[FORWARD]", "mode=1"}));
        else if (arg == "ODDBAUD")
            argv.push_back(scratch.Ini("oddbaud.ini", {"[UART]", "baud=12345", "[CAN]", "[FORWARD]", "mode=1"}));
        else if (arg == "LOG")
            argv.push_back(scratch.Ini("earlier.log", {"(1.000000) COM3 123#11"}, "\n"));
        else if (arg == "MISSING")
            argv.push_back(scratch.Path("missing.ini"));
        else
            argv.push_back(arg);
    }
    Converter converter;
    // The path lies in a folder created for this test and nothing writes a file of that name, so
    // opening it fails with "No such file or directory" on any machine.
    Environment environment = {{"TAVERLIN_COM3", scratch.Path("no-such-device")}};
    // The simulator gets a good INI file of its own, so that an error in the tool's file, or in
    // another argument, is the tool's to report and not a converter that failed to start.
    if (row.port_exists) {
        ASSERT_TRUE(converter.Start(scratch.Ini("sim.ini", good)));
        environment = converter.environment();
    }
    const Result result = RunProgram(argv, environment);
    EXPECT_NE(result.status, 0);
    // A crash would satisfy the check for a non-zero status, so an end by a signal, reported as
    // -1, is ruled out separately.
    EXPECT_NE(result.status, -1) << "ended by a signal";
    EXPECT_NE(result.err.find(row.says), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Errors,
    testing::Values(
        ErrorRow{"send_missing_port", kSend, {"COM3", "GOOD", "123#11"}, false,
                 "(from TAVERLIN_COM3): No such file or directory"},
        ErrorRow{"dump_missing_port", kDump, {"3", "GOOD"}, false, "COM3: the port cannot be opened: /"},
        ErrorRow{"send_missing_device_path", kSend, {"/nonexistent/ttyUSB9", "GOOD", "123#11"}, false,
                 "/nonexistent/ttyUSB9: the port cannot be opened: /nonexistent/ttyUSB9: No such file or directory"},
        ErrorRow{"send_to_a_file_that_is_no_serial_port", kSend, {"/dev/null", "GOOD", "123#11"}, false,
                 "/dev/null: the port cannot be opened: /dev/null: it is not a serial port"},
        ErrorRow{"send_malformed_frame", kSend, {"COM3", "GOOD", "123#11", "123#1"}, true, "malformed frame '123#1'"},
        ErrorRow{"send_malformed_frame_before_the_port", kSend, {"COM3", "GOOD", "1234#11"}, false, "malformed frame"},
        ErrorRow{"send_lf_ini", kSend, {"COM3", "LF", "123#11"}, true, "lines end in LF only"},
        ErrorRow{"send_ini_without_forward", kSend, {"COM3", "NOFORWARD", "123#11"}, true, "no section [FORWARD]"},
        ErrorRow{"send_lower_case_section", kSend, {"COM3", "LOWER", "123#11"}, true,
                 "[can] is there, but section names are upper case"},
        ErrorRow{"send_bad_number", kSend, {"COM3", "BADNUMBER", "123#11"}, true,
                 "UART/baud: \"fast\" is not a decimal number"},
        ErrorRow{"send_start_names_the_line_setting", kSend, {"COM3", "ODDBAUD", "123#11"}, true,
                 "cannot be started with the configured line settings (UART/baud: 12345 is not a standard baud rate"},
        ErrorRow{"send_missing_ini", kSend, {"COM3", "MISSING", "123#11"}, true, "No such file or directory"},
        ErrorRow{"send_mode_0", kSend, {"COM3", "MODE0", "123#11"}, true, "FORWARD/mode: 0 converts nothing"},
        ErrorRow{"send_port_out_of_range", kSend, {"COM32", "GOOD", "123#11"}, true, "COM0-COM31"},
        ErrorRow{"dump_lf_ini", kDump, {"COM3", "LF"}, true, "lines end in LF only"},
        ErrorRow{"dump_missing_ini", kDump, {"COM3", "MISSING"}, true, "No such file or directory"},
        ErrorRow{"dump_keeps_an_earlier_recording", kDump, {"-f", "LOG", "COM3", "GOOD"}, true,
                 "exists and is not empty: it is not overwritten"},
        ErrorRow{"sim_lf_ini", kSim, {"--config", "LF"}, false, "lines end in LF only"},
        ErrorRow{"sim_missing_ini", kSim, {"--config", "MISSING"}, false, "No such file or directory"},
        ErrorRow{"sim_mode_0", kSim, {"--config", "MODE0"}, false, "converts nothing"},
        ErrorRow{"sim_missing_device", kSim, {"--config", "GOOD", "--device", "/nonexistent/tty"}, false,
                 "/nonexistent/tty"},
        ErrorRow{"sim_missing_replay", kSim, {"--config", "GOOD", "--replay", "/nonexistent/r.log"}, false,
                 "cannot read replay file"},
        ErrorRow{"sim_load_mix_on_a_classic_bus", kSim, {"--config", "GOOD", "--bus-load", "10", "--load-mix"}, false,
                 "--load-mix needs a CAN FD bus (CAN/type 1)"}),
    [](const auto& info) { return info.param.name; });

// ---- what a user meets beyond the first frame ----

class Session : public testing::Test {
protected:
    // Writes the same content to the same file at each call and gives its path, so a test can call
    // it wherever a command line needs the file.
    std::string Ini() { return scratch_.Ini("converter.ini", {"[UART]", "[CAN]", "[FORWARD]", "mode=3"}); }
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded with
    // EXPECT here and the result lets the caller stop with ASSERT_TRUE.
    bool StartConverter() {
        const bool started = converter_.Start(Ini());
        EXPECT_TRUE(started) << converter_.child().err();
        return started;
    }
    bool Listening(ChildProcess& dump) {
        return dump.WaitFor([&] { return dump.err().find("listening") != std::string::npos; }, kLimitMs);
    }
    // The timestamps of the frames the simulator printed, in microseconds.
    std::vector<uint64_t> BusStamps() {
        std::vector<uint64_t> stamps;
        for (const std::string& line : Lines(converter_.child().out())) {
            LogEntry entry;
            // Lines that do not parse are passed over, so a test has to check the number of stamps
            // before it takes one by index.
            if (ParseLogLine(line, entry, nullptr)) stamps.push_back(entry.micros);
        }
        return stamps;
    }

    Scratch scratch_;
    Converter converter_;
};

TEST_F(Session, DumpExitsWhenTheSimulatorGoesAway) {
    ASSERT_TRUE(StartConverter());
    ChildProcess dump;
    // Started without -n, so the dump has no count at which to end: it exits because it notices
    // the loss of its device.
    ASSERT_TRUE(dump.Start({kDump, "COM3", Ini()}, converter_.environment()));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    // The simulator must end in order with 0, so that the dump's exit status of 1 comes from the
    // lost device and not from a simulator that crashed.
    EXPECT_EQ(converter_.child().Stop(kLimitMs), 0);
    EXPECT_EQ(dump.Wait(kLimitMs), 1) << dump.err();
    EXPECT_NE(dump.err().find("the port hung up: its device is gone"), std::string::npos) << dump.err();
}

// candump's filters, -t z and -x on a local port, and the summary on exit
// with the library's counters: three FormatConversion records came in.
TEST_F(Session, DumpFiltersMarksAndSumsUpLocally) {
    ASSERT_TRUE(StartConverter());
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "-t", "z", "-x", "-n", "2", "-T", "10000", "COM3,123:7FF", Ini()},
                           converter_.environment()));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    for (const char* frame : {"123#11", "456#22", "123#33"}) converter_.child().Write(std::string(frame) + "\n");
    ASSERT_EQ(dump.Wait(3 * kLimitMs), 0) << dump.err();
    const std::vector<std::string> lines = Lines(dump.out());
    ASSERT_EQ(lines.size(), 2u) << dump.out();
    EXPECT_EQ(lines[0], "(000.000000) COM3 RX - - 123#11");
    EXPECT_EQ(lines[1].substr(0, 2), "(0") << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].find(')')), ") COM3 RX - - 123#33");
    EXPECT_NE(dump.err().find("frames: 3 in, 0 out"), std::string::npos) << dump.err();
    EXPECT_NE(dump.err().find("  456: 1 in, 0 out"), std::string::npos) << dump.err();
    EXPECT_NE(dump.err().find(" over the 1 s that had frames (receive direction)"), std::string::npos) << dump.err();
    EXPECT_NE(dump.err().find("counters: bytes read 39, bytes written 0, records 3,"), std::string::npos)
        << dump.err();
}

TEST_F(Session, ADevicePathServesAsThePort) {
    ASSERT_TRUE(StartConverter());
    const std::string device = converter_.environment()[0].second;
    // Runs without the environment that maps COM3, so the path on the command line is the one
    // thing that leads the tool to the pseudo-terminal.
    const Result sent = RunProgram({kSend, device, Ini(), "123#1122"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(converter_.WaitForFrames(1)) << sent.err << converter_.child().err();
    EXPECT_EQ(FrameColumn(converter_.child().out()), (std::vector<std::string>{"123#1122"}));
}

// The dump must be listening before the sender starts, or the two would race for the port and
// either could be the one refused. The message has to name the device and the variable it came
// from, and point to the server as the way to share a port.
TEST_F(Session, ABusyPortIsNamedAsInUse) {
    ASSERT_TRUE(StartConverter());
    ChildProcess dump;
    ASSERT_TRUE(dump.Start({kDump, "COM3", Ini()}, converter_.environment()));
    ASSERT_TRUE(Listening(dump)) << dump.err();
    const Result sent = RunProgram({kSend, "COM3", Ini(), "123#11"}, converter_.environment());
    EXPECT_EQ(sent.status, 1);
    EXPECT_NE(sent.err.find(converter_.environment()[0].second + " (from TAVERLIN_COM3): "), std::string::npos)
        << sent.err;
    EXPECT_NE(sent.err.find("another program"), std::string::npos) << sent.err;
    EXPECT_NE(sent.err.find("run taverlin-server on its port and give the others --server HOST:PORT"),
              std::string::npos)
        << sent.err;
}

TEST_F(Session, SendStreamsStandardInput) {
    ASSERT_TRUE(StartConverter());
    ChildProcess send;
    ASSERT_TRUE(send.Start({kSend, "COM3", Ini(), "-"}, converter_.environment()));
    // The first frame reaches the bus while standard input is still open.
    send.Write("# frames for the bus\n\n123#1122\n");
    ASSERT_TRUE(converter_.WaitForFrames(1)) << send.err();
    // The second part holds a log line, of which the stamp and the channel are left out, then a
    // line of blanks that is skipped, and a remote frame. Together with the first part that makes
    // three frames.
    send.Write("(1436509052.249713) can0 456#AABB\n   \n7FF#R\n");
    // The sender reads until its input ends, so without this the wait below would run to its
    // limit.
    send.CloseInput();
    EXPECT_EQ(send.Wait(kLimitMs), 0) << send.err();
    ASSERT_TRUE(converter_.WaitForFrames(3));
    EXPECT_EQ(FrameColumn(converter_.child().out()), (std::vector<std::string>{"123#1122", "456#AABB", "7FF#R"}));
}

// A send after the converter went away says so, as taverlin-dump does.
TEST_F(Session, SendSaysWhenTheSimulatorIsGone) {
    ASSERT_TRUE(StartConverter());
    ChildProcess send;
    ASSERT_TRUE(send.Start({kSend, "COM3", Ini(), "-"}, converter_.environment()));
    send.Write("123#11\n");
    ASSERT_TRUE(converter_.WaitForFrames(1)) << send.err();
    EXPECT_EQ(converter_.child().Stop(kLimitMs), 0);
    send.Write("124#22\n");
    send.CloseInput();
    EXPECT_EQ(send.Wait(kLimitMs), 1) << send.err();
    EXPECT_NE(send.err().find("frame 2 '124#22' was not sent (1 sent); COM3: the port hung up: its device is gone"),
              std::string::npos)
        << send.err();
}

TEST_F(Session, SendStopsAtAMalformedLineAndSaysWhere) {
    ASSERT_TRUE(StartConverter());
    const Result sent = RunProgram({kSend, "COM3", Ini(), "-"}, converter_.environment(), "123#11\n# note\n12#3\n");
    EXPECT_EQ(sent.status, 1);
    EXPECT_NE(sent.err.find("standard input, line 3: malformed frame '12#3'"), std::string::npos) << sent.err;
    EXPECT_NE(sent.err.find("(1 sent)"), std::string::npos) << sent.err;
}

TEST_F(Session, SendKeepsTheTimingOfALogWhenAsked) {
    ASSERT_TRUE(StartConverter());
    const std::string log = "(100.000000) can0 123#01\n(100.600000) can0 123#02\n";
    const Result sent = RunProgram({kSend, "-r", "COM3", Ini(), "-"}, converter_.environment(), log);
    ASSERT_EQ(sent.status, 0) << sent.err;
    ASSERT_TRUE(converter_.WaitForFrames(2));
    const std::vector<uint64_t> stamps = BusStamps();
    ASSERT_EQ(stamps.size(), 2u);
    // A wait is never shorter than asked; how much longer depends on the machine.
    EXPECT_GE(stamps[1] - stamps[0], 500000u);
}

// The first frame already has the configured identifier, 291 or 0x123, and loses nothing, so it
// must cause no warning. The second one loses its identifier, yet it is still sent and the exit
// status stays 0: the warning informs and does not refuse.
TEST_F(Session, SendWarnsWhatTheModeDropsAndSendsTheFrame) {
    const std::string ini =
        scratch_.Ini("transparent.ini", {"[UART]", "[CAN]", "can_id=291", "[FORWARD]", "mode=1"});
    ASSERT_TRUE(converter_.Start(ini)) << converter_.child().err();
    const Result sent = RunProgram({kSend, "COM3", ini, "123#11", "456#AABB"}, converter_.environment());
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_NE(sent.err.find("warning: COM3: frame 2 '456#AABB' does not reach the bus as sent: identifier 0x456 "
                            "arrives as 0x123"),
              std::string::npos)
        << sent.err;
    EXPECT_EQ(sent.err.find("frame 1"), std::string::npos) << "a frame that arrives whole is sent in silence";
    ASSERT_TRUE(converter_.WaitForFrames(2));
    EXPECT_EQ(FrameColumn(converter_.child().out()), (std::vector<std::string>{"123#11", "123#AABB"}));
}

// The value ends in the letter O, not a zero. Reading stops at the letter and 115200 is used, so
// both programs start and work but have to mention it. The line number holds because the line that
// Ini adds comes after [FORWARD], further down in the file.
TEST_F(Session, ToolsWarnAboutWhatTheLibraryReadsOtherwise) {
    const std::string ini = scratch_.Ini("odd.ini", {"[UART]", "baud=115200O", "[CAN]", "[FORWARD]", "mode=3"});
    ASSERT_TRUE(converter_.Start(ini)) << converter_.child().err();
    EXPECT_NE(converter_.child().err().find("warning: INI file '" + ini +
                                             "': line 2: UART/baud: \"115200O\" reads as 115200"),
              std::string::npos)
        << converter_.child().err();
    const Result sent = RunProgram({kSend, "COM3", ini, "123#11"}, converter_.environment());
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_NE(sent.err.find("UART/baud: \"115200O\" reads as 115200"), std::string::npos) << sent.err;
}

// The second round takes the same name again, so it would fail if the first simulator left
// something behind that blocks the link. No --com is given, and the simulator announces COM3 with
// the link in place of the device. The data byte carries the round, so a frame cannot be mistaken
// for one of the round before.
TEST_F(Session, TheLinkIsAStableNameForTheSimulator) {
    const std::string link = scratch_.Path("converter");
    for (int run = 0; run < 2; ++run) {
        ChildProcess sim;
        ASSERT_TRUE(sim.Start({kSim, "--config", Ini(), "--link", link}));
        ASSERT_EQ(AnnouncedDevice(sim, 3), link) << sim.err();
        const Result sent =
            RunProgram({kSend, "COM3", Ini(), "123#0" + std::to_string(run)}, {{"TAVERLIN_COM3", link}});
        ASSERT_EQ(sent.status, 0) << sent.err;
        ASSERT_TRUE(sim.WaitFor([&] { return !Lines(sim.out()).empty(); }, kLimitMs)) << sim.err();
        EXPECT_EQ(FrameColumn(sim.out()), (std::vector<std::string>{"123#0" + std::to_string(run)}));
        EXPECT_EQ(sim.Stop(kLimitMs), 0) << sim.err();
        EXPECT_NE(access(link.c_str(), F_OK), 0) << "the link outlives its simulator";
    }
}

TEST_F(Session, ASecondSimulatorIsRefusedTheLinkTheFirstHolds) {
    const std::string link = scratch_.Path("converter");
    ChildProcess first;
    ASSERT_TRUE(first.Start({kSim, "--config", Ini(), "--link", link}));
    ASSERT_EQ(AnnouncedDevice(first, 3), link) << first.err();
    char target[4096] = {};
    // readlink adds no terminating zero. The buffer is zeroed and one byte is held back, so that
    // the target can be compared as a string further down.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);

    const Result second = RunProgram({kSim, "--config", Ini(), "--link", link});
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find("--link " + link + " is in use by another taverlin-sim (process "), std::string::npos)
        << second.err;
    char after[4096] = {};
    ASSERT_GT(readlink(link.c_str(), after, sizeof after - 1), 0) << "the refused simulator removed the link";
    // The same target before and after shows that the refused simulator neither removed the link
    // nor pointed it at its own pseudo-terminal. The frame sent next shows that the first
    // simulator still serves it.
    EXPECT_STREQ(after, target);
    const Result sent = RunProgram({kSend, "COM3", Ini(), "123#01"}, {{"TAVERLIN_COM3", link}});
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_TRUE(first.WaitFor([&] { return !Lines(first.out()).empty(); }, kLimitMs)) << first.err();
    EXPECT_EQ(first.Stop(kLimitMs), 0) << first.err();
    EXPECT_NE(access((link + ".lock").c_str(), F_OK), 0) << "the lock file outlives its simulator";
}

TEST_F(Session, ABusLoadEndsOnSigtermWhileNothingReadsTheLine) {
    ChildProcess sim;
    ASSERT_TRUE(sim.Start({kSim, "--config", Ini(), "--bus-load", "2000"}));
    ASSERT_FALSE(AnnouncedDevice(sim, 3).empty()) << sim.err();
    // The first report comes after a second of load; two more seconds fill
    // the pseudo-terminal, which nothing reads, several times over.
    ASSERT_TRUE(sim.WaitFor([&] { return !LastCounts(sim.err()).empty(); }, kLimitMs)) << sim.err();
    sleep(2);
    // By now the line takes no more bytes. A simulator stuck in a write that waits for room would
    // not get to act on the signal, and the status would not be 0.
    EXPECT_EQ(sim.Stop(kLimitMs), 0) << sim.err();
}

TEST_F(Session, TheSimulatorWarnsOfAFrameItDrops) {
    const std::string ini = scratch_.Ini("modbus.ini", {"[UART]", "[CAN]", "[FORWARD]", "mode=4"});
    ChildProcess sim;
    ASSERT_TRUE(sim.Start({kSim, "--config", ini}));
    ASSERT_FALSE(AnnouncedDevice(sim, 3).empty());
    // A last segment without the segments before it makes no message.
    sim.Write("005#C20A0102\n");
    EXPECT_TRUE(sim.WaitFor([&] { return sim.err().find("warning") != std::string::npos; }, kLimitMs));
    EXPECT_NE(sim.err().find("warning: stdin frame 005#C20A0102 dropped: FORWARD/mode 4 cannot carry it"),
              std::string::npos)
        << sim.err();
}

// Each row types one frame twice and looks for the warning in what the simulator says. The mode 2
// row keeps eleven bits of the identifier: 0x1ABCDE & 0x7FF is 0x4DE. The last row has the frame
// of the second one on a classic bus, where it arrives unchanged, so a simulator that warned of
// everything would fail there.
TEST_F(Session, TheSimulatorWarnsOfATypedFrameTheProgramGetsChanged) {
    struct Row {
        std::vector<std::string> ini;
        const char* frame;
        const char* warning;  // "" for none
    };
    const Row rows[] = {
        {{"[UART]", "[CAN]", "[FORWARD]", "mode=2", "can_id_len=2"}, "001ABCDE#11",
         "warning: stdin frame 001ABCDE#11 does not reach the program as it is: identifier 0x1ABCDE arrives as 0x4DE; "
         "the extended flag is dropped"},
        {{"[UART]", "[CAN]", "type=1", "[FORWARD]", "mode=3"}, "123#AABB",
         "warning: stdin frame 123#AABB does not reach the program as it is: a classic frame arrives as a CAN FD "
         "frame (CAN/type 1)"},
        {{"[UART]", "[CAN]", "[FORWARD]", "mode=3"}, "123#AABB", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.frame);
        ChildProcess sim;
        ASSERT_TRUE(sim.Start({kSim, "--config", scratch_.Ini("typed.ini", row.ini), "--verbose"}));
        ASSERT_FALSE(AnnouncedDevice(sim, 3).empty()) << sim.err();
        // --verbose shows the bytes each frame became; a warning about the
        // first one comes before the second one's line.
        sim.Write(std::string(row.frame) + "\n" + row.frame + "\n");
        ASSERT_TRUE(sim.WaitFor([&] { return Lines(sim.err()).size() >= 4; }, kLimitMs)) << sim.err();
        const std::string second = std::string("stdin    ") + row.frame;
        // The last match lies behind the first one once the text has appeared twice. With no match
        // both searches give npos, and with one match both give the same place, so the wait goes
        // on in either case.
        ASSERT_TRUE(sim.WaitFor([&] { return sim.err().rfind(second) > sim.err().find(second); }, kLimitMs))
            << sim.err();
        if (*row.warning != '\0')
            EXPECT_NE(sim.err().find(row.warning), std::string::npos) << sim.err();
        else
            EXPECT_EQ(sim.err().find("warning"), std::string::npos) << sim.err();
        EXPECT_EQ(sim.err().find("cannot carry it"), std::string::npos) << sim.err();
        EXPECT_EQ(sim.Stop(kLimitMs), 0);
    }
}

TEST_F(Session, TheSimulatorWarnsOfLineBytesThatMakeNoFrame) {
    ChildProcess sim;
    ASSERT_TRUE(sim.Start({kSim, "--config", Ini()}));
    const std::string device = AnnouncedDevice(sim, 3);
    ASSERT_FALSE(device.empty());
    // Three bytes are no 13-byte record of format conversion.
    const char bytes[] = {0x03, 0x01, 0x23};
    // Writes to the pseudo-terminal directly, past the library, which would send whole records.
    // The unnamed stream is destroyed at the end of the statement, and that flushes the bytes and
    // closes the device.
    std::ofstream(device, std::ios::binary).write(bytes, sizeof bytes);
    EXPECT_TRUE(sim.WaitFor([&] { return sim.err().find("warning") != std::string::npos; }, kLimitMs));
    EXPECT_NE(sim.err().find("warning: 3 line bytes dropped: they make no frame in FORWARD/mode 3"), std::string::npos)
        << sim.err();
}

struct CheckProgramRow {
    const char* name;
    std::vector<std::string> ini;
    // 0 also where the program warns and 1 where it finds an error, so a script can tell a usable
    // file from an unusable one by the status alone.
    int status;
    const char* says;
};

void PrintTo(const CheckProgramRow& row, std::ostream* out) { *out << row.name; }

class ConfigProgram : public testing::TestWithParam<CheckProgramRow> {};

TEST_P(ConfigProgram, ReportsAndExits) {
    const CheckProgramRow& row = GetParam();
    Scratch scratch;
    const std::string ini = scratch.Ini("conv.ini", row.ini);
    const Result result = RunProgram({kConfig, ini});
    EXPECT_EQ(result.status, row.status) << result.out << result.err;
    // The findings are looked for on standard output, unlike those of the other tools, whose
    // messages the tests look for on standard error.
    EXPECT_NE(result.out.find(row.says), std::string::npos) << result.out;
}

// The trailing letter and the unknown key draw a warning and leave the status at 0. A section in
// the wrong case and a mode that converts nothing are errors and give 1.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigProgram,
    testing::Values(
        CheckProgramRow{"good", {"[UART]", "baud=921600", "[CAN]", "[FORWARD]", "mode=3"}, 0,
                        "UART/baud = 921600"},
        CheckProgramRow{"trailing_letter", {"[UART]", "baud=115200O", "[CAN]", "[FORWARD]", "mode=3"}, 0,
                        "warning: UART/baud: \"115200O\" reads as 115200"},
        CheckProgramRow{"unknown_key", {"[UART]", "[CAN]", "bitrate=500000", "[FORWARD]", "mode=3"}, 0,
                        "warning: CAN/bitrate: unknown key"},
        CheckProgramRow{"wrong_case", {"[UART]", "[CAN]", "[Forward]", "mode=3"}, 1,
                        "[Forward] is there, but section names are upper case"},
        CheckProgramRow{"no_mode", {"[UART]", "[CAN]", "[FORWARD]", "mode=7"}, 1,
                        "error: FORWARD/mode: 7 converts nothing"}),
    [](const auto& info) { return info.param.name; });

// "\n" replaces the CR LF that Ini writes by default. The message is checked along with the
// status, since the status alone would not tell that the line ends are the reason.
TEST(ConfigProgram, LfLineEndsAreAnError) {
    Scratch scratch;
    const Result result = RunProgram({kConfig, scratch.Ini("lf.ini", {"[UART]", "[CAN]", "[FORWARD]"}, "\n")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("error: the lines end in LF only"), std::string::npos) << result.out;
}

// The tests' own process drives the library here (through the same
// channel class as the tools), since one port takes one user at a time.
class InProcess : public testing::Test {
protected:
    // Has to agree with the "--com 5" in the simulator's arguments: the announcement is looked up
    // under this number, and the channel opens it.
    static constexpr uint32_t kPort = 5;

    // The simulator must be running already. The mapping comes before Open because it sets the
    // variable through which this process finds the pseudo-terminal. When no device is announced
    // the result is false without a recorded failure, so the caller has to assert it.
    bool Open(ChildProcess& sim, CanChannel& channel, const std::string& ini) {
        if (MapAnnouncedDevice(sim, kPort).empty()) return false;
        std::string error;
        const bool opened = channel.Open(kPort, ini, error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }

    // Asks in steps of 100 ms until `count` frames are there, for at most 300 calls or 30 seconds
    // of requested waiting. What has arrived by then is returned, so a shortfall or a surplus
    // shows up in the caller's comparison.
    std::vector<std::string> Receive(CanChannel& channel, size_t count) {
        std::vector<ReceivedFrame> frames;
        for (int waited = 0; frames.size() < count && waited < 3 * kLimitMs; waited += 100) channel.Receive(100, frames);
        std::vector<std::string> texts;
        for (const ReceivedFrame& frame : frames) texts.push_back(FormatFrame(frame.frame));
        return texts;
    }

    Scratch scratch_;
};

// The frames are sent and received through one channel, so the way to the bus and the way back are
// checked together. Both frames have to come back in the order they were sent, each with its own
// identifier and length.
TEST_F(InProcess, LoopbackSendsTheBusFramesBack) {
    const std::string ini = scratch_.Ini("c.ini", {"[UART]", "[CAN]", "[FORWARD]", "mode=2", "can_id_offset=1"});
    ChildProcess sim;
    ASSERT_TRUE(sim.Start({kSim, "--config", ini, "--com", "5", "--loopback"}));
    CanChannel channel;
    ASSERT_TRUE(Open(sim, channel, ini));
    BusFrame first, second;
    ASSERT_TRUE(ParseFrame("123#1122", first, nullptr));
    ASSERT_TRUE(ParseFrame("7FF#AABBCC", second, nullptr));
    ASSERT_TRUE(channel.Send(first));
    ASSERT_TRUE(channel.Send(second));
    EXPECT_EQ(Receive(channel, 2), (std::vector<std::string>{"123#1122", "7FF#AABBCC"}));
    // The frames can come back over the line before the simulator's printed output has been read,
    // so the output needs a wait of its own.
    sim.WaitFor([&] { return Lines(sim.out()).size() >= 2; }, kLimitMs);
    EXPECT_EQ(FrameColumn(sim.out()), (std::vector<std::string>{"123#1122", "7FF#AABBCC"}));
}

TEST_F(InProcess, ReplayKeepsTheLogsOrder) {
    const std::string ini = scratch_.Ini("c.ini", {"[UART]", "[CAN]", "type=1", "[FORWARD]", "mode=3"});
    const std::string log = scratch_.Path("replay.log");
    // The unnamed stream closes the file at the end of this statement, so the whole log is on disk
    // before the simulator opens it.
    std::ofstream(log) << "(1000.000000) can0 123##1AA\n(1000.200000) can0 12345678#R\n(1000.300000) can0 7FF##0\n";
    ChildProcess sim;
    // The library empties its buffers when it starts: the replay waits for it.
    ASSERT_TRUE(sim.Start({kSim, "--config", ini, "--com", "5", "--replay", log, "--delay", "1500"}));
    CanChannel channel;
    ASSERT_TRUE(Open(sim, channel, ini));
    // On a CAN FD bus every record has 69 bytes, the classic remote frame's
    // too, so the three arrive whole, in the log's order and with their
    // lengths.
    const std::vector<std::string> got = Receive(channel, 3);
    // Stops here when frames are missing, so that a lost frame is reported as a wrong count and
    // not as a difference in order or content.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got, (std::vector<std::string>{"123##1AA", "12345678#R", "7FF##0"}));
}

}  // namespace
}  // namespace taverlin::tools
