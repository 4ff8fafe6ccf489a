#include "cli/merged_channels.h"

#include <algorithm>

#include "common/wall_clock.h"

namespace taverlin::tools {
namespace {

// How long each channel is waited for in turn: briefly while a frame waits
// for the others, else long enough to spare the processor, short enough
// that a frame of the next channel is seen soon.
constexpr uint32_t kHoldingWaitMs = 1;
constexpr uint32_t kIdleWaitMs = 10;

}  // namespace

MergedChannels::MergedChannels(std::vector<FrameChannel*> channels, int64_t hold_us, Clock clock)
    : hold_us_(hold_us), clock_(clock ? std::move(clock) : Clock(MonotonicMicros)) {
    for (FrameChannel* channel : channels) {
        Source source;
        source.channel = channel;
        sources_.push_back(source);
    }
}

size_t MergedChannels::Receive(uint32_t wait_ms, std::vector<MergedFrame>& out) {
    const size_t before = out.size();
    const int64_t deadline = clock_() + static_cast<int64_t>(wait_ms) * 1000;
    for (;;) {
        // A channel alone is read as it always was: one wait of its own.
        const bool alone = Live() == 1 && !Holding();
        const int64_t left_ms = std::max<int64_t>(0, (deadline - clock_()) / 1000);
        const uint32_t wait = static_cast<uint32_t>(
            alone ? left_ms : std::min<int64_t>(left_ms, Holding() ? kHoldingWaitMs : kIdleWaitMs));
        for (size_t i = 0; i < sources_.size(); ++i)
            if (!sources_[i].gone) Ask(i, wait);
        Release(false, out);
        if (alone || out.size() > before || clock_() >= deadline || AllGone()) return out.size() - before;
    }
}

void MergedChannels::Flush(std::vector<MergedFrame>& out) { Release(true, out); }

std::vector<std::pair<size_t, std::string>> MergedChannels::TakeGone() {
    std::vector<std::pair<size_t, std::string>> gone;
    gone.swap(gone_);
    return gone;
}

bool MergedChannels::AllGone() const { return Live() == 0 && !Holding(); }

void MergedChannels::Ask(size_t index, uint32_t wait_ms) {
    Source& source = sources_[index];
    const int64_t asked = clock_();
    taken_.clear();
    source.channel->Receive(wait_ms, taken_);
    const int64_t came = clock_();
    for (const ReceivedFrame& received : taken_) source.held.push_back({received, came});
    source.asked = asked;
    source.ever_asked = true;
    if (!taken_.empty()) return;
    std::string reason = source.channel->GoneReason();
    if (reason.empty()) return;
    source.gone = true;
    gone_.emplace_back(index, std::move(reason));
}

void MergedChannels::Release(bool all, std::vector<MergedFrame>& out) {
    for (;;) {
        Source* earliest = nullptr;
        for (Source& source : sources_)
            if (!source.held.empty() &&
                (earliest == nullptr || source.held.front().received.micros < earliest->held.front().received.micros))
                earliest = &source;
        if (earliest == nullptr) return;
        const Held& first = earliest->held.front();
        const bool due = all || std::all_of(sources_.begin(), sources_.end(), [&](const Source& other) {
                             return &other == earliest || other.gone || !other.held.empty() ||
                                    (other.ever_asked && other.asked >= first.came + hold_us_);
                         });
        if (!due) return;
        out.push_back({static_cast<size_t>(earliest - sources_.data()), first.received});
        earliest->held.pop_front();
    }
}

size_t MergedChannels::Live() const {
    return static_cast<size_t>(
        std::count_if(sources_.begin(), sources_.end(), [](const Source& source) { return !source.gone; }));
}

bool MergedChannels::Holding() const {
    return std::any_of(sources_.begin(), sources_.end(), [](const Source& source) { return !source.held.empty(); });
}

}  // namespace taverlin::tools
