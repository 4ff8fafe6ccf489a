// The commands a monitor page sends, read into what they ask for.
#include "server/monitor/page_command.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/can_text.h"

namespace taverlin::server::monitor {
namespace {

using Kind = PageCommand::Kind;

const std::vector<std::string> kBuses = {"can0", "can1"};
constexpr std::optional<size_t> kNoBus;

struct CommandRow {
    const char* text;
    Kind kind;
    std::optional<size_t> bus;
    const char* frame;  // as FormatFrame writes it, or null
    // A 0 here or in `period_ms`, like an empty filter, is what must come out when the command
    // carries no such value.
    uint32_t job;
    uint32_t period_ms;
    const char* filter;
};

const CommandRow kRows[] = {
    {"send can0 123#1122", Kind::kSend, 0, "123#1122", 0, 0, ""},
    {"send can1 12345678#R", Kind::kSend, 1, "12345678#R", 0, 0, ""},
    {"cyclic 2 100 can1 123#01", Kind::kCyclic, 1, "123#01", 2, 100, ""},
    {"cyclic 63 60000 can0 7FF#", Kind::kCyclic, 0, "7FF#", 63, 60000, ""},
    {"stop 5", Kind::kStop, kNoBus, nullptr, 5, 0, ""},
    {"filter 123:7FF,456~7FF", Kind::kFilter, kNoBus, nullptr, 0, 0, "123:7FF,456~7FF"},
    {"filter", Kind::kFilter, kNoBus, nullptr, 0, 0, ""},
    {"bus can1", Kind::kBus, 1, nullptr, 0, 0, ""},
    {"bus", Kind::kBus, kNoBus, nullptr, 0, 0, ""},
    {"pause", Kind::kPause, kNoBus, nullptr, 0, 0, ""},
    {"resume", Kind::kResume, kNoBus, nullptr, 0, 0, ""},
    {"reset", Kind::kReset, kNoBus, nullptr, 0, 0, ""},
};

TEST(MonitorPageCommand, ReadsWhatThePageAsks) {
    for (const CommandRow& row : kRows) {
        PageCommand command;
        std::string error;
        ASSERT_TRUE(ParsePageCommand(row.text, kBuses, command, error)) << row.text << ": " << error;
        EXPECT_EQ(command.kind, row.kind) << row.text;
        EXPECT_EQ(command.bus, row.bus) << row.text;
        if (row.frame != nullptr) {
            EXPECT_EQ(tools::FormatFrame(command.frame), row.frame) << row.text;
        }
        EXPECT_EQ(command.job, row.job) << row.text;
        EXPECT_EQ(command.period_ms, row.period_ms) << row.text;
        EXPECT_EQ(command.text, row.filter) << row.text;
    }
}

TEST(MonitorPageCommand, RefusesWhatItCannotDo) {
    const char* const kRefused[] = {"", "launch", "send", "send can0", "send can0 123#112", "send can0 800#11",
                                    "cyclic 64 100 can0 123#01", "cyclic 1 0 can0 123#01",
                                    "cyclic 1 60001 can0 123#01", "cyclic 1 100 can0", "cyclic x 100 can0 123#",
                                    "stop", "stop 1 2", "pause now", "bus can0 can1"};
    for (const char* text : kRefused) {
        PageCommand command;
        std::string error;
        EXPECT_FALSE(ParsePageCommand(text, kBuses, command, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(MonitorPageCommand, RefusesABusItDoesNotWatchAndNamesThoseItDoes) {
    const char* const kUnknown[] = {"send can2 123#11", "send 123#11", "cyclic 1 100 vcan0 123#11", "bus CAN0"};
    for (const char* text : kUnknown) {
        PageCommand command;
        std::string error;
        EXPECT_FALSE(ParsePageCommand(text, kBuses, command, error)) << text;
        EXPECT_NE(error.find("no bus '"), std::string::npos) << text << ": " << error;
        EXPECT_NE(error.find("the monitor watches can0, can1"), std::string::npos) << text << ": " << error;
    }
}

}  // namespace
}  // namespace taverlin::server::monitor
