// The log lines of the errors a client is sent: each one up to the limit of
// a second, then a count, told with the next line or when the client leaves.
#include <gtest/gtest.h>

#include <string>

#include "server/refusal_log.h"

namespace taverlin::server {
namespace {

using std::chrono::milliseconds;

const RefusalLog::Clock::time_point kStart{std::chrono::hours(1)};

TEST(RefusalLog, LogsEachErrorUpToTheLimitOfASecond) {
    RefusalLog log;
    for (size_t i = 0; i < RefusalLog::kPerSecond; ++i) {
        const std::string text = "bad " + std::to_string(i);
        EXPECT_EQ(log.Note(kStart + milliseconds(i), text), "sent error: " + text);
    }
    EXPECT_EQ(log.Note(kStart + milliseconds(500), "more"), "");
    EXPECT_EQ(log.Note(kStart + milliseconds(999), "more"), "");
    EXPECT_EQ(log.Note(kStart + milliseconds(1000), "later"), "sent error: later (after 2 errors not logged)");
    EXPECT_EQ(log.Note(kStart + milliseconds(1001), "next"), "sent error: next");
    EXPECT_EQ(log.Unlogged(), "");
}

TEST(RefusalLog, TellsTheCountLeftWhenTheClientLeaves) {
    RefusalLog log;
    for (size_t i = 0; i < RefusalLog::kPerSecond + 3; ++i) log.Note(kStart, "flood");
    EXPECT_EQ(log.Unlogged(), "3 errors not logged");
    EXPECT_EQ(log.Unlogged(), "") << "told once";
}

TEST(RefusalLog, ASlowTrickleIsLoggedWhole) {
    RefusalLog log;
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(log.Note(kStart + milliseconds(200 * i), "slow").empty()) << i;
}

}  // namespace
}  // namespace taverlin::server
