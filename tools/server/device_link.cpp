/*
 * Runs a converter channel with two threads. The receive thread polls in short slices and passes
 * each batch straight to the frames handler, while the send thread takes jobs one at a time from a
 * bounded queue and reports each outcome to its handler. The mutex guards the queue and the stop
 * flag; handlers run outside it.
 */
#include "server/device_link.h"

#include <utility>

namespace taverlin::server {
namespace {

// How long one wait for frames lasts: the longest a stop waits for the
// receive thread. Frames are handed on as soon as they come.
constexpr uint32_t kReceiveSliceMs = 50;

}  // namespace

DeviceLink::~DeviceLink() { Stop(); }

bool DeviceLink::Open(uint32_t index, const std::string& ini_path, FramesHandler on_frames, GoneHandler on_gone,
                      std::string& error, const std::string& device) {
    if (!channel_.Open(index, ini_path, error, device)) return false;
    // Both handlers are set before the threads start, so the receive thread can read them without
    // a lock.
    on_frames_ = std::move(on_frames);
    on_gone_ = std::move(on_gone);
    receiver_ = std::thread([this] { ReceiveLoop(); });
    sender_ = std::thread([this] { SendLoop(); });
    return true;
}

bool DeviceLink::Submit(const tools::BusFrame& frame, SentHandler on_sent) {
    return Enqueue({frame, std::move(on_sent)});
}

bool DeviceLink::SubmitMark(std::function<void()> reached) {
    // A mark has no frame, so SendLoop skips the channel and just calls the handler in its turn.
    return Enqueue({std::nullopt, [reached = std::move(reached)](bool, uint64_t) { reached(); }});
}

bool DeviceLink::Enqueue(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under the same lock as the push, so no job joins the queue after the stop.
        if (stopping_ || queue_.size() >= kQueueLimit) return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void DeviceLink::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joining waits for a running handler to return, so Stop must not be called from one.
    if (receiver_.joinable()) receiver_.join();
    if (sender_.joinable()) sender_.join();
}

void DeviceLink::ReceiveLoop() {
    std::vector<tools::ReceivedFrame> frames;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        channel_.Receive(kReceiveSliceMs, frames);
        if (!frames.empty()) {
            on_frames_(std::move(frames));
            // A moved-from vector has unspecified contents; clearing makes it surely empty for
            // reuse.
            frames.clear();
            continue;
        }
        // Only a quiet line is asked whether its device is still there.
        const std::string gone = channel_.GoneReason();
        if (!gone.empty()) {
            on_gone_(gone);
            return;
        }
    }
}

void DeviceLink::SendLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        const bool sent = !job.frame || channel_.Send(*job.frame);
        job.on_sent(sent, sent ? channel_.ClockMicros() : 0);
    }
}

}  // namespace taverlin::server
