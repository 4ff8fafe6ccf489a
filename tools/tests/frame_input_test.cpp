// The lines of taverlin-send's standard input, and the timing of log lines.
#include "cli/frame_input.h"

#include <gtest/gtest.h>

#include <string>

#include "common/can_text.h"

namespace taverlin::tools {
namespace {

// The last three fields count only when `kind` is kFrame; the other rows fill them with empty
// values that are not compared.
struct InputRow {
    const char* text;
    InputKind kind;
    const char* frame;  // FormatFrame of the frame read
    bool stamped;
    uint64_t micros;
};

void PrintTo(const InputRow& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class InputLines : public testing::TestWithParam<InputRow> {};

TEST_P(InputLines, Read) {
    const InputRow& row = GetParam();
    const InputLine line = ParseInputLine(row.text);
    ASSERT_EQ(line.kind, row.kind) << line.error;
    if (row.kind != InputKind::kFrame) {
        // A malformed line has to come with an error text, and a line with nothing to send has to
        // come without one.
        EXPECT_EQ(line.error.empty(), row.kind == InputKind::kNothing);
        return;
    }
    EXPECT_EQ(FormatFrame(line.frame), row.frame);
    EXPECT_EQ(line.stamped, row.stamped);
    EXPECT_EQ(line.micros, row.micros);
}

// A stamp needs six decimals: (0.000001) reads as 1 µs, while (12.5) makes the line malformed. The
// interface name after it is required but not part of the result. A '#' starts a comment only as
// the first visible character, and a trailing carriage return is dropped.
INSTANTIATE_TEST_SUITE_P(
    Rows, InputLines,
    testing::Values(InputRow{"123#1122", InputKind::kFrame, "123#1122", false, 0},
                    InputRow{"  7FF#R\r", InputKind::kFrame, "7FF#R", false, 0},
                    InputRow{"(1436509052.249713) can0 123#1122", InputKind::kFrame, "123#1122", true,
                             1436509052249713u},
                    InputRow{"(0.000001) COM3 12345678##1AA", InputKind::kFrame, "12345678##1AA", true, 1},
                    InputRow{"# a comment", InputKind::kNothing, "", false, 0},
                    InputRow{"   # indented comment", InputKind::kNothing, "", false, 0},
                    InputRow{"", InputKind::kNothing, "", false, 0},
                    InputRow{" \t\r", InputKind::kNothing, "", false, 0},
                    InputRow{"123#1", InputKind::kMalformed, "", false, 0},
                    InputRow{"(12.5) can0 123#11", InputKind::kMalformed, "", false, 0},
                    InputRow{"(1.000000) can0", InputKind::kMalformed, "", false, 0}));

// The first call ties stamp 5000000 to clock 100, and later frames are due relative to that pair.
// Stamp 5250000 is due at 250100, so 250000 remain at clock 100 and none at 300000. Being late
// does not move the schedule: 6000000 is still due at 1000100, which leaves 800000 at clock
// 200100.
TEST(LogTiming, KeepsTheGapsOfTheStamps) {
    LogTiming timing;
    EXPECT_EQ(timing.WaitUs(5000000, 100), 0) << "the first frame goes at once";
    EXPECT_EQ(timing.WaitUs(5250000, 100), 250000);
    EXPECT_EQ(timing.WaitUs(5250000, 300000), 0) << "late: at once";
    EXPECT_EQ(timing.WaitUs(6000000, 200100), 800000);
    EXPECT_EQ(timing.WaitUs(4000000, 200100), 0) << "a stamp before the first goes at once";
}

}  // namespace
}  // namespace taverlin::tools
