// One bus's traffic to the broker, on the server's event loop: the frames
// the hub sees (received ones and those the library took from clients,
// marked as sent) in batches on PREFIX/BUS/frames, the channel's counters
// on PREFIX/BUS/counters every few seconds, and the converter's coming and
// going to the link's status. Nothing here waits for the broker: finished
// messages go to the outbox, which the client's thread empties.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/frame_batcher.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/outbox.h"
#include "server/bus_observer.h"
#include "taverlin.h"

namespace taverlin::mqtt {

struct BusCounts {
    uint64_t received_frames = 0;
    uint64_t sent_frames = 0;
    TAVERLIN_ChannelCountersEx channel{};
};

// The counters message: JSON with the frames dropped on the way to the broker.
//   {"bus":"can0","received_frames":5,...,"dropped_frames":0}
std::string CountersText(const std::string& bus, const BusCounts& counts, uint64_t dropped);

class BusPublisher : public server::BusObserver {
public:
    using Counts = std::function<BusCounts()>;
    // The bus's state for the status topic: "up", "gone: WHY", "closed: WHY".
    using StateChange = std::function<void(const std::string& bus, const std::string& state)>;
    static constexpr int kCountersSeconds = 5;

    // `per_frame`: one message per frame (per_frame.h) in place of batches.
    BusPublisher(asio::io_context& io, const std::string& prefix, const std::string& bus, bool per_frame,
                 Counts counts, Outbox& outbox, MqttClient& client, StateChange state);

    void OnReceived(const std::vector<tools::ReceivedFrame>& frames) override;
    void OnSent(const tools::ReceivedFrame& frame, const std::string& source) override;
    void OnGone(std::string_view why) override;
    void OnBack() override;
    void OnClosed(std::string_view why) override;

private:
    void Add(const tools::ReceivedFrame& frame);
    void PutAlone(const tools::ReceivedFrame& frame);
    void Deliver();
    void ArmFlush();
    void NextCounters();
    void PublishCounters();

    std::string bus_;
    std::string topic_;  // PREFIX/BUS
    std::string per_frame_name_;  // PREFIX-BUS; empty for batches
    Counts counts_;
    Outbox& outbox_;
    MqttClient& client_;
    StateChange state_;
    FrameBatcher batcher_;
    std::vector<FrameBatch> done_;
    asio::steady_timer flush_timer_;
    asio::steady_timer counters_timer_;
    bool flush_armed_ = false;
    bool closed_ = false;
};

}  // namespace taverlin::mqtt
