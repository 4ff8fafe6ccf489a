// The frames a client in BCM mode is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/subscriptions.h"
#include "test_frames.h"

namespace taverlin::server {
namespace {

using tools::BusFrame;
using tools::Frame;

// A frame and the time in microseconds at which it is offered; each row lists its frames in time
// order.
struct Seen {
    uint64_t micros;
    BusFrame frame;
};

struct RuleRow {
    const char* name;
    // Runs once per row on a fresh Subscriptions, before the first frame is offered. A plain
    // function pointer is enough because the rows' lambdas capture nothing.
    void (*rules)(Subscriptions&);
    std::vector<Seen> frames;
    std::string sent;  // one letter per frame: y sent, n not
};

void PrintTo(const RuleRow& row, std::ostream* out) { *out << row.name; }

class Rules : public testing::TestWithParam<RuleRow> {};

TEST_P(Rules, Accept) {
    Subscriptions subscriptions;
    GetParam().rules(subscriptions);
    std::string sent;
    // Accept is called exactly once per frame, in row order, because throttling and content
    // filtering judge a frame against earlier ones; an extra call could change the letters after
    // it.
    for (const Seen& seen : GetParam().frames) sent += subscriptions.Accept(seen.frame, seen.micros) ? 'y' : 'n';
    EXPECT_EQ(sent, GetParam().sent);
}

// In the throttled row the interval is 1000000, so the frame at 500000 is refused and the one at
// 1200000 passes. In the content filter row mask 0xF0 reduces 0x11 and 0x12 both to 0x10, so the
// second is refused; 0x21 gives 0x20 and passes. The last frame keeps 0x21 but gains a second
// byte, and is expected to pass although the masked bits are unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, Rules,
    testing::Values(
        RuleRow{"nothing_without_a_rule", [](Subscriptions&) {}, {{0, Frame(0x123, {})}}, "n"},
        RuleRow{"subscribed_identifier_only",
                [](Subscriptions& s) { s.Subscribe(0x123, 0); },
                {{0, Frame(0x123, {1})}, {1, Frame(0x456, {1})}, {2, Frame(0x123, {1})}},
                "yny"},
        RuleRow{"extended_flag_counts",
                [](Subscriptions& s) { s.Subscribe(0x123, 0); },
                {{0, Frame(0x123 | tools::kIdExtended, {})}, {1, tools::Remote(0x123, 0)}},
                "ny"},
        RuleRow{"throttled",
                [](Subscriptions& s) { s.Subscribe(0x123, 1000000); },
                {{0, Frame(0x123, {})}, {500000, Frame(0x123, {})}, {1200000, Frame(0x123, {})}},
                "yny"},
        RuleRow{"content_filter_on_masked_change",
                [](Subscriptions& s) { s.Filter(Frame(0x123, {0xF0}), 0); },
                {{0, Frame(0x123, {0x11})}, {1, Frame(0x123, {0x12})}, {2, Frame(0x123, {0x21})},
                 {3, Frame(0x123, {0x21, 0x99})}},
                "ynyy"},
        RuleRow{"unsubscribed",
                [](Subscriptions& s) {
                    s.Subscribe(0x123, 0);
                    // The first call removes the rule, so the second finds none and returns false.
                    EXPECT_TRUE(s.Unsubscribe(0x123));
                    EXPECT_FALSE(s.Unsubscribe(0x123));
                },
                {{0, Frame(0x123, {})}},
                "n"},
        RuleRow{"no_can_fd_frames",
                [](Subscriptions& s) { s.Subscribe(0x123, 0); },
                {{0, tools::Fd(0x123, 0, {1})}},
                "n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::server
