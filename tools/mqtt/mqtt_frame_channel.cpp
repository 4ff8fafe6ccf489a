#include "mqtt/mqtt_frame_channel.h"

#include <chrono>
#include <utility>

#include "mqtt/frame_batch.h"

namespace taverlin::mqtt {

BusInbox::BusInbox(std::string name, Report report) : name_(std::move(name)), report_(std::move(report)) {}

void BusInbox::Deliver(const uint8_t* payload, size_t size) {
    FrameBatch batch;
    std::string error;
    if (!DecodeBatch(payload, size, batch, error)) {
        report_(name_ + ": a message that is no batch of frames: " + error);
        return;
    }
    const SequenceCheck::Verdict verdict = sequences_.Take(batch.sequence);
    if (verdict.duplicate) return;
    if (verdict.lost > 0)
        report_(name_ + ": " + std::to_string(verdict.lost) + " messages lost before message " +
                std::to_string(batch.sequence));
    if (verdict.began_anew) report_(name_ + ": the server began anew (message " + std::to_string(batch.sequence) + ")");
    std::lock_guard<std::mutex> lock(mutex_);
    for (const tools::ReceivedFrame& frame : batch.frames) {
        if (waiting_.size() >= kMostWaiting) {
            if (dropped_++ == 0) report_(name_ + ": the dump falls behind the broker; dropping frames");
            continue;
        }
        waiting_.push_back(frame);
    }
    came_.notify_all();
}

size_t BusInbox::Take(uint32_t wait_ms, std::vector<tools::ReceivedFrame>& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    came_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return !waiting_.empty(); });
    const size_t count = waiting_.size();
    out.insert(out.end(), waiting_.begin(), waiting_.end());
    waiting_.clear();
    return count;
}

MqttFrameChannel::MqttFrameChannel(std::shared_ptr<BusInbox> inbox, std::shared_ptr<void> subscription)
    : inbox_(std::move(inbox)), subscription_(std::move(subscription)) {}

bool MqttFrameChannel::Send(const tools::BusFrame&) { return false; }

std::string MqttFrameChannel::SendFailure() const { return "a bus read from an MQTT broker takes no frames"; }

size_t MqttFrameChannel::Receive(uint32_t wait_ms, std::vector<tools::ReceivedFrame>& out) {
    return inbox_->Take(wait_ms, out);
}

}  // namespace taverlin::mqtt
