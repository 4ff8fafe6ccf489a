// When a log played with its timing asks more of the line than it carries.
#include "cli/log_pace.h"

#include <gtest/gtest.h>

#include <string>

namespace taverlin::tools {
namespace {

struct PaceRow {
    const char* name;
    uint64_t frames;
    uint64_t apart_us;  // between the stamps
    uint64_t line_ns;   // each frame's hold on the line
    uint64_t warned_at;  // the frame that brings the warning, 0 for none
    const char* warning;
};

void PrintTo(const PaceRow& row, std::ostream* out) { *out << row.name; }

class Paces : public testing::TestWithParam<PaceRow> {};

TEST_P(Paces, SayOnceWhenTheLogNeedsMoreThanTheLine) {
    const PaceRow& row = GetParam();
    LogPace pace;
    uint64_t warned_at = 0;
    std::string warning;
    for (uint64_t i = 0; i < row.frames; ++i) {
        const std::string said = pace.Add(1000000 + i * row.apart_us, row.line_ns);
        if (said.empty()) continue;
        EXPECT_EQ(warned_at, 0u) << "said a second time at frame " << i + 1;
        warned_at = i + 1;
        warning = said;
    }
    EXPECT_EQ(warned_at, row.warned_at);
    EXPECT_EQ(warning, row.warning);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Paces,
    testing::Values(
        // FormatConversion at 115200 baud with a 10 ms gap: 12.1 ms a frame.
        PaceRow{"log_of_1000_per_second_over_a_10_ms_gap", 100, 1000, 12128473, 20,
                "the log needs 1000 frames/s, the line carries about 82: it plays about 12.1 times slower"},
        // The same with a 2 ms gap: 4.1 ms a frame carries 200 frames/s.
        PaceRow{"log_of_200_per_second_over_a_2_ms_gap", 100, 5000, 4128473, 0, ""},
        PaceRow{"just_too_fast", 100, 3600, 4128473, 20,
                "the log needs 278 frames/s, the line carries about 242: it plays about 1.1 times slower"},
        PaceRow{"a_short_burst_is_no_load", 19, 10, 12128473, 0, ""},
        PaceRow{"stamps_that_stand_still_are_not_judged", 50, 0, 12128473, 0, ""},
        PaceRow{"frames_that_cost_nothing", 100, 10, 0, 0, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
