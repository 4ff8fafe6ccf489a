#include "server/monitor/frame_inbox.h"

namespace taverlin::server::monitor {

void FrameInbox::OnReceived(const std::vector<tools::ReceivedFrame>& frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const tools::ReceivedFrame& received : frames) {
        if (frames_.size() >= kLimit) {
            ++lost_;
            continue;
        }
        frames_.push_back({received.micros, received.frame, std::string(), bus_, std::nullopt});
    }
}

void FrameInbox::OnSent(const tools::ReceivedFrame& frame, const std::string& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_.size() >= kLimit) {
        ++lost_;
        return;
    }
    frames_.push_back({frame.micros, frame.frame, source, bus_, std::nullopt});
}

void FrameInbox::OnGone(std::string_view why) {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
    gone_why_ = why;
}

void FrameInbox::OnBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = false;
    gone_why_.clear();
}

void FrameInbox::OnClosed(std::string_view why) {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    why_ = why;
}

void FrameInbox::Take(Batch& batch) {
    std::lock_guard<std::mutex> lock(mutex_);
    TakeLocked(batch);
}

// Every lock at once, always in the same order; a hub's observer holds one.
void FrameInbox::TakeAll(const std::vector<FrameInbox*>& inboxes, const std::vector<Batch*>& batches) {
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(inboxes.size());
    for (FrameInbox* inbox : inboxes) locks.emplace_back(inbox->mutex_);
    for (size_t i = 0; i < inboxes.size(); ++i) inboxes[i]->TakeLocked(*batches[i]);
}

void FrameInbox::TakeLocked(Batch& batch) {
    batch.frames.clear();
    batch.frames.swap(frames_);
    batch.lost = lost_;
    lost_ = 0;
    batch.gone = gone_;
    batch.gone_why = gone_why_;
    batch.closed = closed_;
    batch.why = why_;
}

}  // namespace taverlin::server::monitor
