// taverlin-dump's run over a channel played by the test: what it says on
// standard error about the library's counters.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "cli/dump_run.h"

namespace taverlin::tools {
namespace {

// A quiet channel whose counters raise the wrong-record-size flag from
// their second reading on, and which goes away after four waits, which
// ends the run.
class QuietChannel : public FrameChannel {
public:
    bool Send(const BusFrame&) override { return false; }
    std::string SendFailure() const override { return "no line"; }
    size_t Receive(uint32_t, std::vector<ReceivedFrame>&) override {
        ++waits_;
        return 0;
    }
    bool MarkSentFrames(std::string&) override { return true; }
    bool ReadCounters(TAVERLIN_ChannelCountersEx& counters) override {
        counters = {};
        counters.size = sizeof counters;
        counters.wrong_record_size = ++reads_ >= 2 ? 1 : 0;
        return true;
    }
    std::string GoneReason() const override { return waits_ >= 4 ? "gone" : ""; }

private:
    int reads_ = 0;
    int waits_ = 0;
};

size_t Occurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

struct WarningRow {
    const char* what;
    bool config_known;  // a converter opened here, not a server's bus
    uint16_t can_type;
    const char* warning;  // printed once; empty: never
};

TEST(DumpRun, SaysOnceWhenTheConverterSeemsToSendRecordsOfTheOtherKind) {
    const WarningRow rows[] = {
        {"classic configuration", true, 0,
         "taverlin-dump: the converter seems to send CAN FD records: is CAN/type right?\n"},
        {"CAN FD configuration", true, 1,
         "taverlin-dump: the converter seems to send classic records: is CAN/type right?\n"},
        {"a server's bus, whose server logs it", false, 0, ""},
    };
    for (const WarningRow& row : rows) {
        SCOPED_TRACE(row.what);
        ConverterConfig config;
        config.can.type = row.can_type;
        OpenedChannel opened;
        opened.channel = std::make_unique<QuietChannel>();
        opened.config = row.config_known ? &config : nullptr;
        DumpOptions options;
        options.interface_name = "can0";
        std::ofstream no_log;
        testing::internal::CaptureStderr();
        const std::string ended = RunDump(options, opened, no_log);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ended, "gone");
        if (row.warning[0] != '\0') {
            EXPECT_EQ(Occurrences(said, row.warning), 1u) << said;
            EXPECT_EQ(Occurrences(said, "wrong record size yes"), 1u) << "the summary's counters\n" << said;
        } else {
            EXPECT_EQ(Occurrences(said, "seems to send"), 0u) << said;
        }
    }
}

}  // namespace
}  // namespace taverlin::tools
