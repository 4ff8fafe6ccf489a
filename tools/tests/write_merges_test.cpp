// The library's writes that the converter joins to the burst before, as
// the simulator sees them: bytes waiting on the line at each look, and the
// bytes it takes.
#include <gtest/gtest.h>

#include <vector>

#include "sim/line_model/write_merges.h"

namespace taverlin::sim {
namespace {

// Before a take the simulator looks at what waits; then it takes `take`
// bytes, which joined the pending burst or began one.
struct Take {
    uint64_t waiting;
    uint64_t take;
    bool joined;
};

struct MergeRow {
    const char* name;
    std::vector<Take> takes;
    uint64_t merged;
};

void PrintTo(const MergeRow& row, std::ostream* out) { *out << row.name; }

class Merges : public testing::TestWithParam<MergeRow> {};

TEST_P(Merges, CountsTheWritesJoinedToTheBurstBefore) {
    WriteMerges merges;
    for (const Take& take : GetParam().takes) {
        merges.Looked(take.waiting);
        merges.Took(take.take, take.joined);
    }
    EXPECT_EQ(merges.merged(), GetParam().merged);
}

// 13-byte records; the converter's bursts as the burst reader cut them.
INSTANTIATE_TEST_SUITE_P(
    Rows, Merges,
    testing::Values(
        MergeRow{"one_write_in_pieces", {{13, 1, false}, {12, 6, true}, {6, 6, true}}, 0},
        MergeRow{"a_write_after_the_gap", {{13, 13, false}, {13, 13, false}}, 0},
        MergeRow{"a_write_within_the_gap", {{13, 13, false}, {13, 13, true}}, 1},
        MergeRow{"a_write_behind_waiting_bytes", {{13, 6, false}, {20, 7, true}, {13, 13, true}}, 1},
        MergeRow{"a_write_inside_one_take", {{13, 6, false}, {20, 14, true}}, 1},
        MergeRow{"a_write_inside_the_first_take_of_a_burst", {{13, 6, false}, {20, 14, false}}, 1},
        MergeRow{"writes_back_to_back", {{13, 13, false}, {13, 13, true}, {13, 13, true}, {13, 13, false}}, 2},
        MergeRow{"a_look_with_nothing_new", {{13, 6, false}, {7, 7, true}, {0, 0, false}}, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::sim
