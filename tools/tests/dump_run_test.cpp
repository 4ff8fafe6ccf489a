// taverlin-dump's run over channels played by the test: what it says on
// standard error about the library's counters, and several interfaces in
// one log.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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
        std::vector<OpenedChannel> opened(1);
        opened[0].channel = std::make_unique<QuietChannel>();
        opened[0].config = row.config_known ? &config : nullptr;
        DumpOptions options;
        options.interfaces.resize(1);
        options.interfaces[0].name = "can0";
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

// Delivers its frames, one a wait, then waits in vain a few times and goes
// away with `reason`.
class ShortLivedChannel : public QuietChannel {
public:
    ShortLivedChannel(std::vector<ReceivedFrame> frames, int waits_after)
        : frames_(std::move(frames)), left_(waits_after) {}
    size_t Receive(uint32_t, std::vector<ReceivedFrame>& out) override {
        if (next_ < frames_.size()) {
            out.push_back(frames_[next_++]);
            return 1;
        }
        --left_;
        return 0;
    }
    std::string GoneReason() const override { return left_ <= 0 ? "unplugged" : ""; }

private:
    std::vector<ReceivedFrame> frames_;
    size_t next_ = 0;
    int left_;
};

ReceivedFrame Stamped(uint64_t micros, uint32_t id) {
    ReceivedFrame received;
    received.micros = micros;
    received.frame.id = id;
    received.frame.len = 1;
    received.frame.data[0] = 0x11;
    return received;
}

// Two interfaces, one of which goes away while the other still delivers:
// one log sorted by time with each interface's name, the loss said, a
// summary for each.
TEST(DumpRun, SeveralInterfacesGiveOneLogSortedByTime) {
    std::vector<OpenedChannel> opened(2);
    opened[0].channel = std::make_unique<ShortLivedChannel>(
        std::vector<ReceivedFrame>{Stamped(1000000, 0x100), Stamped(1300000, 0x101), Stamped(1500000, 0x102)}, 40);
    opened[1].channel = std::make_unique<ShortLivedChannel>(
        std::vector<ReceivedFrame>{Stamped(1100000, 0x200), Stamped(1200000, 0x201)}, 1);
    DumpOptions options;
    options.interfaces.resize(2);
    options.interfaces[0].name = "can0";
    options.interfaces[1].name = "vcan1";
    std::string error;
    ASSERT_TRUE(options.interfaces[1].filter.Add("200:7FF", error)) << error;
    std::ofstream no_log;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string ended = RunDump(options, opened, no_log);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ended, "every interface has gone away");
    EXPECT_EQ(printed,
              "(1.000000) can0  100#11\n"
              "(1.100000) vcan1 200#11\n"
              "(1.300000) can0  101#11\n"
              "(1.500000) can0  102#11\n")
        << "the filter of vcan1 holds back its 201; the names take one column";
    EXPECT_EQ(Occurrences(said, "taverlin-dump: vcan1: unplugged\n"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "taverlin-dump: can0: unplugged\n"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "summary of can0 over "), 1u) << said;
    EXPECT_EQ(Occurrences(said, "summary of vcan1 over "), 1u) << said;
    EXPECT_EQ(Occurrences(said, "frames: 3 in"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "frames: 2 in"), 1u) << "counted before the filter\n" << said;
}

}  // namespace
}  // namespace taverlin::tools
