// taverlin-send's stream of standard input over a channel that keeps what
// it is given: a person at a terminal who types a bad line is told and types
// on, a file or a pipe stops there.
#include "cli/frame_sender.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/can_text.h"

namespace taverlin::tools {
namespace {

class KeepingChannel : public FrameChannel {
public:
    bool Send(const BusFrame& frame) override {
        sent.push_back(FormatFrame(frame));
        return true;
    }
    std::string SendFailure() const override { return ""; }
    size_t Receive(uint32_t, std::vector<ReceivedFrame>&) override { return 0; }
    bool MarkSentFrames(std::string&) override { return true; }
    bool ReadCounters(TAVERLIN_ChannelCountersEx&) override { return false; }
    std::string GoneReason() const override { return ""; }

    std::vector<std::string> sent;
};

struct StreamRow {
    const char* name;
    bool typed;
    bool ends_well;
    std::vector<std::string> sent;
    const char* said;  // the warning or the error
};

void PrintTo(const StreamRow& row, std::ostream* out) { *out << row.name; }

class SendStreams : public testing::TestWithParam<StreamRow> {};

TEST_P(SendStreams, AMalformedLine) {
    const StreamRow& row = GetParam();
    KeepingChannel channel;
    std::vector<std::string> warnings;
    FrameSender sender(channel, nullptr, "COM3", false, [&](const std::string& text) { warnings.push_back(text); });
    std::istringstream input("123#11\n12#zz\n124#22\n");
    std::string error;
    EXPECT_EQ(sender.SendStream(input, row.typed, error), row.ends_well);
    EXPECT_EQ(channel.sent, row.sent);
    EXPECT_EQ(row.ends_well ? (warnings.empty() ? "" : warnings[0]) : error, row.said);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendStreams,
    testing::Values(
        StreamRow{"typed_at_a_terminal_goes_on", true, true, {"123#11", "124#22"},
                  "standard input, line 2: malformed frame '12#zz': identifier must have 3 (standard) or 8 "
                  "(extended) hex digits (not sent; the next line is read)"},
        StreamRow{"from_a_file_stops", false, false, {"123#11"},
                  "standard input, line 2: malformed frame '12#zz': identifier must have 3 (standard) or 8 "
                  "(extended) hex digits (1 sent)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace taverlin::tools
