// The monitor's candump filters: which frames a list passes, and which
// lists it refuses.
#include "server/monitor/frame_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "common/can_text.h"

namespace taverlin::server::monitor {
namespace {

struct PassRow {
    const char* name;
    const char* filters;
    const char* frame;
    bool passes;
};

// Three hex digits make a rule for standard identifiers and eight one for extended, even when the
// value is the same. The mask picks the bits that count: 12F & 7F0 is 120 and passes `120:7F0`,
// while 130 & 7F0 is 130 and does not.
const PassRow kPassRows[] = {
    {"no filter passes all", "", "123#11", true},
    {"exact standard id", "123:7FF", "123#11", true},
    {"other standard id", "123:7FF", "124#11", false},
    {"mask ignores low bits", "120:7F0", "12F#11", true},
    {"mask keeps high bits", "120:7F0", "130#11", false},
    {"standard rule skips extended frame", "123:7FF", "00000123#11", false},
    {"extended rule", "12345678:1FFFFFFF", "12345678#11", true},
    {"extended rule skips standard frame", "00000123:1FFFFFFF", "123#11", false},
    {"inverted drops the match", "123~7FF", "123#11", false},
    {"inverted passes the rest", "123~7FF", "456#11", true},
    {"inverted passes extended frames", "123~7FF", "12345678#11", true},
    {"any rule of several", "123:7FF,456:7FF", "456#11", true},
    {"none of several", "123:7FF 456:7FF", "789#11", false},
    {"remote frame by its id", "123:7FF", "123#R", true},
    {"CAN FD frame by its id", "123:7FF", "123##1AA", true},
    {"lower-case digits", "7ff:7ff", "7FF#", true},
};

TEST(MonitorFrameFilter, PassesWhatCandumpWould) {
    for (const PassRow& row : kPassRows) {
        FrameFilter filter;
        std::string error;
        ASSERT_TRUE(filter.Parse(row.filters, error)) << row.name << ": " << error;
        tools::BusFrame frame;
        ASSERT_TRUE(tools::ParseFrame(row.frame, frame, nullptr)) << row.name;
        EXPECT_EQ(filter.Passes(frame), row.passes) << row.name;
    }
}

TEST(MonitorFrameFilter, RefusesMalformedListsAndKeepsTheOldOne) {
    // An ID needs three digits up to 7FF or eight up to 1FFFFFFF, so 800 and 20000000 are refused
    // for their value, 12 and 1234 for their length.
    const char* const kMalformed[] = {"123", "12:7FF", "1234:7FF", "800:7FF", "123:", "123:G", "20000000:1FFFFFFF",
                                      "123:7FF,oops", "123#7FF"};
    for (const char* text : kMalformed) {
        FrameFilter filter;
        std::string error;
        // A good list goes in first, so that Text shows whether a refused one left anything
        // behind. `123:7FF,oops` begins with a valid rule, which must not be taken over by itself.
        ASSERT_TRUE(filter.Parse("456:7FF", error));
        EXPECT_FALSE(filter.Parse(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(filter.Text(), "456:7FF") << text;
    }
}

TEST(MonitorFrameFilter, WritesTheListInOneForm) {
    FrameFilter filter;
    std::string error;
    ASSERT_TRUE(filter.Parse(" 7ff:7f0  1abcdef0~1FFFFFFF,", error));
    // Digits come out in upper case with one comma between rules; the blanks and the last comma
    // are gone.
    EXPECT_EQ(filter.Text(), "7FF:7F0,1ABCDEF0~1FFFFFFF");
}

}  // namespace
}  // namespace taverlin::server::monitor
