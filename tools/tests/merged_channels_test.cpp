// Several channels read as one stream: channels played by the test deliver
// stamped frames at set times of a clock the test keeps, and the stream must
// give every frame once, sorted by stamp, without holding any for long.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/merged_channels.h"

namespace taverlin::tools {
namespace {

struct Delivery {
    int64_t at_ms;   // when the channel has it, on the test's clock
    uint64_t stamp;  // the frame's stamp, also its identifier
};

// Waits on the test's clock: a wait ends early when a delivery falls due.
class ScriptedChannel : public FrameChannel {
public:
    ScriptedChannel(int64_t& clock_us, std::vector<Delivery> script, int64_t gone_at_ms)
        : clock_us_(clock_us), script_(std::move(script)), gone_at_us_(gone_at_ms * 1000) {}

    size_t Receive(uint32_t wait_ms, std::vector<ReceivedFrame>& out) override {
        if (!Due()) {
            int64_t until = clock_us_ + static_cast<int64_t>(wait_ms) * 1000;
            if (next_ < script_.size()) until = std::min(until, script_[next_].at_ms * 1000);
            clock_us_ = std::max(clock_us_, until);
        }
        size_t count = 0;
        for (; Due(); ++next_, ++count) {
            ReceivedFrame received;
            received.micros = script_[next_].stamp;
            received.frame.id = static_cast<uint32_t>(script_[next_].stamp);
            out.push_back(received);
        }
        return count;
    }
    std::string GoneReason() const override {
        return gone_at_us_ >= 0 && clock_us_ >= gone_at_us_ && next_ == script_.size() ? "unplugged" : "";
    }
    bool Send(const BusFrame&) override { return false; }
    std::string SendFailure() const override { return ""; }
    bool MarkSentFrames(std::string&) override { return true; }
    bool ReadCounters(TAVERLIN_ChannelCountersEx&) override { return false; }

private:
    bool Due() const { return next_ < script_.size() && script_[next_].at_ms * 1000 <= clock_us_; }

    int64_t& clock_us_;
    std::vector<Delivery> script_;
    int64_t gone_at_us_;
    size_t next_ = 0;
};

struct Given {
    size_t channel;
    uint64_t stamp;
    bool operator==(const Given& other) const { return channel == other.channel && stamp == other.stamp; }
};

void PrintTo(const Given& given, std::ostream* out) { *out << given.channel << ":" << given.stamp; }

struct MergeRow {
    const char* what;
    std::vector<std::vector<Delivery>> scripts;
    std::vector<int64_t> gone_at_ms;  // -1: stays
    std::vector<Given> expected;
    std::vector<size_t> gone;  // the channels said to have gone, in order
};

void PrintTo(const MergeRow& row, std::ostream* out) { *out << row.what; }

class Merging : public testing::TestWithParam<MergeRow> {};

// A frame may wait the holding time and a round of waits on the others.
constexpr int64_t kLongestWaitUs = MergedChannels::kHoldUs + 30000;
constexpr int64_t kRunUs = 2000000;

TEST_P(Merging, EveryFrameOnceSortedAndSoon) {
    const MergeRow& row = GetParam();
    int64_t clock_us = 0;
    std::vector<std::unique_ptr<ScriptedChannel>> channels;
    std::vector<FrameChannel*> pointers;
    for (size_t i = 0; i < row.scripts.size(); ++i) {
        channels.push_back(std::make_unique<ScriptedChannel>(clock_us, row.scripts[i], row.gone_at_ms[i]));
        pointers.push_back(channels.back().get());
    }
    MergedChannels merged(pointers, MergedChannels::kHoldUs, [&] { return clock_us; });
    std::vector<Given> given;
    std::vector<size_t> gone;
    std::vector<MergedFrame> frames;
    while (clock_us < kRunUs && !merged.AllGone()) {
        frames.clear();
        merged.Receive(100, frames);
        for (const MergedFrame& frame : frames) {
            given.push_back({frame.channel, frame.received.micros});
            int64_t came_us = 0;
            for (const Delivery& delivery : row.scripts[frame.channel])
                if (delivery.stamp == frame.received.micros) came_us = delivery.at_ms * 1000;
            EXPECT_LE(clock_us - came_us, kLongestWaitUs) << "held too long: stamp " << frame.received.micros;
        }
        for (const auto& [index, reason] : merged.TakeGone()) {
            EXPECT_EQ(reason, "unplugged");
            gone.push_back(index);
        }
    }
    frames.clear();
    merged.Flush(frames);
    EXPECT_TRUE(frames.empty()) << "nothing is left held once every frame is due";
    EXPECT_EQ(given, row.expected);
    EXPECT_EQ(gone, row.gone);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Merging,
    testing::Values(
        MergeRow{"one channel, each frame as it comes",
                 {{{10, 1}, {20, 2}, {20, 3}}},
                 {-1},
                 {{0, 1}, {0, 2}, {0, 3}},
                 {}},
        MergeRow{"interleaved stamps",
                 {{{10, 10}, {30, 30}, {50, 50}}, {{20, 20}, {40, 40}}},
                 {-1, -1},
                 {{0, 10}, {1, 20}, {0, 30}, {1, 40}, {0, 50}},
                 {}},
        MergeRow{"batches that overlap",
                 {{{100, 10}, {100, 12}, {100, 14}}, {{100, 11}, {100, 13}}},
                 {-1, -1},
                 {{0, 10}, {1, 11}, {0, 12}, {1, 13}, {0, 14}},
                 {}},
        MergeRow{"a channel late within the holding time",
                 {{{100, 100000}}, {{103, 99000}}},
                 {-1, -1},
                 {{1, 99000}, {0, 100000}},
                 {}},
        MergeRow{"a channel later than the holding time is not waited for",
                 {{{100, 100000}}, {{150, 99000}}},
                 {-1, -1},
                 {{0, 100000}, {1, 99000}},
                 {}},
        MergeRow{"one goes away while the other streams",
                 {{{10, 10}}, {{20, 20}, {300, 300}, {600, 600}}},
                 {15, 700},
                 {{0, 10}, {1, 20}, {1, 300}, {1, 600}},
                 {0, 1}},
        MergeRow{"three channels, one quiet",
                 {{{10, 10}, {40, 40}}, {}, {{20, 20}, {30, 30}}},
                 {-1, -1, -1},
                 {{0, 10}, {2, 20}, {2, 30}, {0, 40}},
                 {}}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace taverlin::tools
