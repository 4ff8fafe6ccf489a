#include "server/device_link.h"

#include <utility>

#include "frame_fit/frame_fit.h"
#include "server/server_log.h"

namespace taverlin::server {
namespace {

// How long one wait for frames lasts: the longest a stop waits for the
// receive thread. Frames are handed on as soon as they come.
constexpr uint32_t kReceiveSliceMs = 50;

}  // namespace

DeviceLink::~DeviceLink() { Stop(); }

bool DeviceLink::Open(uint32_t index, const std::string& ini_path, FramesHandler on_frames, GoneHandler on_gone,
                      std::string& error, const std::string& device) {
    index_ = index;
    ini_path_ = ini_path;
    device_ = device;
    on_frames_ = std::move(on_frames);
    on_gone_ = std::move(on_gone);
    return Reopen(error);
}

bool DeviceLink::Reopen(std::string& error) {
    channel_.Close();
    if (!channel_.Open(index_, ini_path_, error, device_)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    receiver_ = std::thread([this] { ReceiveLoop(); });
    sender_ = std::thread([this] { SendLoop(); });
    return true;
}

Admission DeviceLink::Submit(const tools::BusFrame& frame, SendQueue::Source source, SentHandler on_sent) {
    SendQueue::Job job{frame, tools::FrameLineNs(frame, channel_.config()), source, std::move(on_sent)};
    Admission admission = Admission::kQueueFull;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) admission = queue_.Add(std::move(job));
    }
    if (admission == Admission::kQueued) wake_.notify_one();
    return admission;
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

void DeviceLink::Close() {
    Stop();
    std::vector<SendQueue::Job> refused;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!queue_.empty()) {
            refused.push_back(queue_.Take());
            queue_.Written(refused.back());
        }
    }
    for (SendQueue::Job& job : refused) job.on_sent(false, 0);
    channel_.Close();
}

void DeviceLink::ReceiveLoop() {
    std::vector<tools::ReceivedFrame> frames;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        channel_.Receive(kReceiveSliceMs, frames);
        const std::string warning = record_size_.Due(channel_.Counters(), channel_.config());
        if (!warning.empty()) Log(warning);
        if (!frames.empty()) {
            on_frames_(std::move(frames));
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
        SendQueue::Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = queue_.Take();
        }
        const bool sent = channel_.Send(job.frame);
        job.on_sent(sent, sent ? channel_.ClockMicros() : 0);
        // The frame's line time counts until the library has it, so that
        // the queue never promises more than the line carries.
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.Written(job);
    }
}

}  // namespace taverlin::server
