// The commands a monitor page sends, read into what they ask for.
#include "server/monitor/page_command.h"

#include <gtest/gtest.h>

#include "common/can_text.h"

namespace taverlin::server::monitor {
namespace {

using Kind = PageCommand::Kind;

struct CommandRow {
    const char* text;
    Kind kind;
    const char* frame;  // as FormatFrame writes it, or null
    // A 0 here or in `period_ms`, like an empty filter, is what must come out when the command
    // carries no such value.
    uint32_t job;
    uint32_t period_ms;
    const char* filter;
};

// Job 63 and a period of 60000 ms are the largest accepted. A bare `filter` is accepted too and
// gives an empty list.
const CommandRow kRows[] = {
    {"send 123#1122", Kind::kSend, "123#1122", 0, 0, ""},
    {"send 12345678#R", Kind::kSend, "12345678#R", 0, 0, ""},
    {"cyclic 2 100 123#01", Kind::kCyclic, "123#01", 2, 100, ""},
    {"cyclic 63 60000 7FF#", Kind::kCyclic, "7FF#", 63, 60000, ""},
    {"stop 5", Kind::kStop, nullptr, 5, 0, ""},
    {"filter 123:7FF,456~7FF", Kind::kFilter, nullptr, 0, 0, "123:7FF,456~7FF"},
    {"filter", Kind::kFilter, nullptr, 0, 0, ""},
    {"pause", Kind::kPause, nullptr, 0, 0, ""},
    {"resume", Kind::kResume, nullptr, 0, 0, ""},
    {"reset", Kind::kReset, nullptr, 0, 0, ""},
};

TEST(MonitorPageCommand, ReadsWhatThePageAsks) {
    for (const CommandRow& row : kRows) {
        PageCommand command;
        std::string error;
        ASSERT_TRUE(ParsePageCommand(row.text, command, error)) << row.text << ": " << error;
        EXPECT_EQ(command.kind, row.kind) << row.text;
        // Rows without a frame skip this, so what such a command leaves in `command.frame` is not
        // checked.
        if (row.frame != nullptr) {
            EXPECT_EQ(tools::FormatFrame(command.frame), row.frame) << row.text;
        }
        EXPECT_EQ(command.job, row.job) << row.text;
        EXPECT_EQ(command.period_ms, row.period_ms) << row.text;
        EXPECT_EQ(command.text, row.filter) << row.text;
    }
}

TEST(MonitorPageCommand, RefusesWhatItCannotDo) {
    // One step past each limit: job 64, periods 0 and 60001. `123#112` ends in half a byte, 800 is
    // too large for a standard identifier, and a word too many is refused like a word too few.
    const char* const kRefused[] = {"", "launch", "send", "send 123#112", "send 800#11", "cyclic 64 100 123#01",
                                    "cyclic 1 0 123#01", "cyclic 1 60001 123#01", "cyclic 1 100", "cyclic x 100 123#",
                                    "stop", "stop 1 2", "pause now"};
    for (const char* text : kRefused) {
        PageCommand command;
        std::string error;
        EXPECT_FALSE(ParsePageCommand(text, command, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace taverlin::server::monitor
