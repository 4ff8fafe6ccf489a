#include "mqtt/bus_publisher.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "mqtt/per_frame.h"

namespace taverlin::mqtt {
namespace {

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::string CountersText(const std::string& bus, const BusCounts& counts, uint64_t dropped) {
    const TAVERLIN_ChannelCountersEx& channel = counts.channel;
    std::string text = "{\"bus\":\"" + bus + "\"";
    for (const auto& [name, value] : {std::pair{"received_frames", counts.received_frames},
                                      {"sent_frames", counts.sent_frames},
                                      {"bytes_read", channel.bytes_read},
                                      {"bytes_written", channel.bytes_written},
                                      {"records_decoded", channel.records_decoded},
                                      {"bytes_given_up", channel.bytes_given_up},
                                      {"frames_not_carried", channel.frames_not_carried},
                                      {"write_timeouts", uint64_t{channel.write_timeouts}},
                                      {"line_lost", uint64_t{channel.line_lost}},
                                      {"dropped_frames", dropped}})
        text += std::string(",\"") + name + "\":" + std::to_string(value);
    return text + "}";
}

BusPublisher::BusPublisher(asio::io_context& io, const std::string& prefix, const std::string& bus, bool per_frame,
                           Counts counts, Outbox& outbox, MqttClient& client, StateChange state)
    : bus_(bus),
      topic_(prefix + "/" + bus),
      per_frame_name_(per_frame ? prefix + "-" + bus : ""),
      counts_(std::move(counts)),
      outbox_(outbox),
      client_(client),
      state_(std::move(state)),
      batcher_(bus),
      flush_timer_(io),
      counters_timer_(io) {
    state_(bus_, "up");
    NextCounters();
}

void BusPublisher::OnReceived(const std::vector<tools::ReceivedFrame>& frames) {
    for (const tools::ReceivedFrame& frame : frames) Add(frame);
    Deliver();
}

void BusPublisher::OnSent(const tools::ReceivedFrame& frame, const std::string&) {
    tools::ReceivedFrame sent = frame;
    sent.sent_by_client = true;
    Add(sent);
    Deliver();
}

void BusPublisher::OnGone(std::string_view why) { state_(bus_, "gone: " + std::string(why)); }

void BusPublisher::OnBack() { state_(bus_, "up"); }

void BusPublisher::OnClosed(std::string_view why) {
    if (closed_) return;
    closed_ = true;
    batcher_.Flush(NowUs(), true, done_);
    Deliver();
    PublishCounters();
    flush_timer_.cancel();
    counters_timer_.cancel();
    state_(bus_, "closed: " + std::string(why));
}

void BusPublisher::Add(const tools::ReceivedFrame& frame) {
    if (closed_) return;
    if (per_frame_name_.empty())
        batcher_.Add(frame, NowUs(), done_);
    else
        PutAlone(frame);
}

void BusPublisher::PutAlone(const tools::ReceivedFrame& frame) {
    OutMessage message;
    message.topic = PerFrameTopic(per_frame_name_, frame);
    message.payload = PerFramePayload(frame);
    message.bus = bus_;
    message.frames = 1;
    outbox_.Put(std::move(message));
}

void BusPublisher::Deliver() {
    for (FrameBatch& batch : done_) {
        OutMessage message;
        message.topic = topic_ + "/frames";
        message.payload = EncodeBatch(batch);
        message.bus = bus_;
        message.frames = batch.frames.size();
        outbox_.Put(std::move(message));
    }
    done_.clear();
    client_.Wake();
    ArmFlush();
}

void BusPublisher::ArmFlush() {
    const std::optional<int64_t> due = batcher_.due();
    if (flush_armed_ || !due) return;
    flush_armed_ = true;
    flush_timer_.expires_after(std::chrono::microseconds(std::max<int64_t>(0, *due - NowUs())));
    flush_timer_.async_wait([this](const asio::error_code& error) {
        flush_armed_ = false;
        if (error) return;
        batcher_.Flush(NowUs(), false, done_);
        Deliver();
    });
}

void BusPublisher::NextCounters() {
    counters_timer_.expires_after(std::chrono::seconds(kCountersSeconds));
    counters_timer_.async_wait([this](const asio::error_code& error) {
        if (error) return;
        PublishCounters();
        NextCounters();
    });
}

void BusPublisher::PublishCounters() {
    OutMessage message;
    message.topic = topic_ + "/counters";
    const std::string text = CountersText(bus_, counts_(), outbox_.dropped(bus_));
    message.payload.assign(text.begin(), text.end());
    outbox_.Put(std::move(message));
    client_.Wake();
}

}  // namespace taverlin::mqtt
