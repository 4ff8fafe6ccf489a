// One bus of a broker's subscription as a channel of the dump: the client's
// thread delivers the bus's batches, the dump takes their frames. Messages
// seen already are dropped (sequence_check.h), gaps are reported, a bus
// that began anew is said so.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/frame_channel.h"
#include "mqtt/sequence_check.h"

namespace taverlin::mqtt {

class BusInbox {
public:
    using Report = std::function<void(const std::string& line)>;
    // Frames waiting for the dump, at most: beyond them the newest are
    // dropped, and reported, rather than the tool's memory filled.
    static constexpr size_t kMostWaiting = 1 << 20;

    BusInbox(std::string name, Report report);

    // From the client's thread: one PREFIX/BUS/frames message.
    void Deliver(const uint8_t* payload, size_t size);
    // Waits up to `wait_ms` for frames and appends them; returns how many.
    size_t Take(uint32_t wait_ms, std::vector<tools::ReceivedFrame>& out);

    const std::string& name() const { return name_; }

private:
    std::string name_;
    Report report_;
    std::mutex mutex_;
    std::condition_variable came_;
    std::deque<tools::ReceivedFrame> waiting_;
    SequenceCheck sequences_;
    uint64_t dropped_ = 0;
};

class MqttFrameChannel : public tools::FrameChannel {
public:
    // `subscription` is kept while the channel lives.
    MqttFrameChannel(std::shared_ptr<BusInbox> inbox, std::shared_ptr<void> subscription);

    bool Send(const tools::BusFrame& frame) override;
    std::string SendFailure() const override;
    size_t Receive(uint32_t wait_ms, std::vector<tools::ReceivedFrame>& out) override;
    // The batches mark the frames clients sent, always.
    bool MarkSentFrames(std::string&) override { return true; }
    bool ReadCounters(TAVERLIN_ChannelCountersEx&) override { return false; }
    // The client reconnects by itself: the channel never goes away.
    std::string GoneReason() const override { return ""; }

private:
    std::shared_ptr<BusInbox> inbox_;
    std::shared_ptr<void> subscription_;
};

}  // namespace taverlin::mqtt
