#include "server/send_queue.h"

#include <utility>

namespace taverlin::server {

Admission SendQueue::Add(Job job) {
    if (frames_ >= kFrameLimit) return Admission::kQueueFull;
    const auto found = shares_.find(job.source);
    const uint64_t held = found == shares_.end() ? 0 : found->second.held_ns;
    if (held_ns_ != 0 && held_ns_ + job.line_ns > kLineBudgetNs) return Admission::kLineFull;
    // The sources that hold frames, this one counted, and one more whose
    // room is kept free.
    const uint64_t shares = shares_.size() + (found == shares_.end() ? 1 : 0) + 1;
    if (held != 0 && (held + job.line_ns) * shares > kLineBudgetNs) return Admission::kShareTaken;
    Share& share = found == shares_.end() ? shares_[job.source] : found->second;
    if (share.jobs.empty()) turns_.push_back(job.source);
    share.held_ns += job.line_ns;
    held_ns_ += job.line_ns;
    ++frames_;
    share.jobs.push_back(std::move(job));
    return Admission::kQueued;
}

SendQueue::Job SendQueue::Take() {
    const Source source = turns_.front();
    turns_.pop_front();
    Share& share = shares_.at(source);
    Job job = std::move(share.jobs.front());
    share.jobs.pop_front();
    --frames_;
    if (!share.jobs.empty()) turns_.push_back(source);
    return job;
}

void SendQueue::Written(const Job& job) {
    const auto found = shares_.find(job.source);
    if (found == shares_.end()) return;
    Share& share = found->second;
    share.held_ns -= job.line_ns;
    held_ns_ -= job.line_ns;
    if (share.jobs.empty() && share.held_ns == 0) shares_.erase(found);
}

uint64_t SendQueue::held_ns(Source source) const {
    const auto found = shares_.find(source);
    return found == shares_.end() ? 0 : found->second.held_ns;
}

}  // namespace taverlin::server
