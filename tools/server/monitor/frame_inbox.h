// The hand-off from one bus's hub, on the hub's event loop, to the monitor's
// own thread: the hub's observer appends frames (marked with the bus) under
// a lock, the monitor takes them all at once, with whether the converter is
// gone now. Bounded: frames beyond kLimit that the monitor has not taken are
// counted, not kept, so a stalled monitor never slows the hub.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "server/bus_observer.h"
#include "server/monitor/monitored_frame.h"

namespace taverlin::server::monitor {

class FrameInbox : public BusObserver {
public:
    static constexpr size_t kLimit = 262144;

    explicit FrameInbox(size_t bus = 0) : bus_(bus) {}

    void OnReceived(const std::vector<tools::ReceivedFrame>& frames) override;
    void OnSent(const tools::ReceivedFrame& frame, const std::string& source) override;
    void OnGone(std::string_view why) override;
    void OnBack() override;
    void OnClosed(std::string_view why) override;

    struct Batch {
        std::vector<MonitoredFrame> frames;
        uint64_t lost = 0;
        bool gone = false;
        std::string gone_why;
        bool closed = false;
        std::string why;
    };
    // Swaps the frames gathered since the last call into `batch` (its
    // vector comes back for reuse) and reports the lost ones and the end.
    void Take(Batch& batch);
    // Take for each inbox and its batch at one instant: a frame handed to
    // any of them before is taken now, one after is left for the next call,
    // so that the buses' frames never overtake one another between calls.
    static void TakeAll(const std::vector<FrameInbox*>& inboxes, const std::vector<Batch*>& batches);

private:
    void TakeLocked(Batch& batch);

    const size_t bus_;
    std::mutex mutex_;
    std::vector<MonitoredFrame> frames_;
    uint64_t lost_ = 0;
    bool gone_ = false;
    std::string gone_why_;
    bool closed_ = false;
    std::string why_;
};

}  // namespace taverlin::server::monitor
