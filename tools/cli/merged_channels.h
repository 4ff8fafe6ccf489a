// Several channels read as one stream sorted by the frames' stamps, as
// candump shows several interfaces in one log. Each channel delivers its own
// frames in order, so the earliest frame held is given out once no other
// channel can still deliver an earlier one: each other channel either holds
// a frame (a later one) or has been asked again at least the holding time
// after that frame came. Every channel stamps from one time base (the
// library's, or a server's), so their stamps compare; the holding time
// bounds how long a frame waits, so the output stays live.
// One channel is read as it always was: each frame as it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame_channel.h"

namespace taverlin::tools {

struct MergedFrame {
    size_t channel = 0;  // the index among the channels given
    ReceivedFrame received;
};

class MergedChannels {
public:
    using Clock = std::function<int64_t()>;  // monotonic microseconds
    // Long enough for a converter's frame that the library decodes a little
    // later than another's; short enough to pass unnoticed by people.
    static constexpr int64_t kHoldUs = 5000;

    explicit MergedChannels(std::vector<FrameChannel*> channels, int64_t hold_us = kHoldUs, Clock clock = nullptr);

    // Waits up to `wait_ms` for frames that are due and appends them, oldest
    // first, to `out`; returns the number appended.
    size_t Receive(uint32_t wait_ms, std::vector<MergedFrame>& out);

    // Appends every frame still held, oldest first: for the end of a run.
    void Flush(std::vector<MergedFrame>& out);

    // The channels that went away since the last call, each once, with the
    // reason (FrameChannel::GoneReason); their frames held are still given.
    std::vector<std::pair<size_t, std::string>> TakeGone();

    // True when every channel has gone away and nothing is held any more.
    bool AllGone() const;

private:
    struct Held {
        ReceivedFrame received;
        int64_t came = 0;  // when the channel delivered it, on the clock
    };
    struct Source {
        FrameChannel* channel = nullptr;
        std::deque<Held> held;
        int64_t asked = 0;  // when it was last asked, on the clock
        bool ever_asked = false;
        bool gone = false;
    };

    void Ask(size_t index, uint32_t wait_ms);
    // Gives out what is due; with `all`, everything held.
    void Release(bool all, std::vector<MergedFrame>& out);
    size_t Live() const;
    bool Holding() const;

    std::vector<Source> sources_;
    int64_t hold_us_;
    Clock clock_;
    std::vector<ReceivedFrame> taken_;
    std::vector<std::pair<size_t, std::string>> gone_;
};

}  // namespace taverlin::tools
