// The frames that a trusted client publishes on PREFIX/BUS/send
// (--mqtt-send), to the bus. Each message is a batch (frame_batch.h) of one
// or more frames; its bus name, sequence number and stamps are not read (the
// topic names the bus, so that a batch read from one bus may be sent to
// another, and a frame goes when the send queue reaches it). The frames go
// to the bus's hub as a socketcand client's do, through `submit`, which
// checks what the bus can carry and queues them, as the source "mqtt".
// Each refusal goes back on PREFIX/BUS/refusals (not retained) as the
// message a socketcand client would read, "< error TEXT >", and to the log
// as a client's refusals go. A message that is no batch, or that holds a
// frame no bus carries, is refused whole; so is a retained one, which the
// broker may have kept from any time before.
//   01 04 'can0' 00000000 0100 | 0000000000000000 23010000 00 02 AABB
//     -> 123#AABB queued on BUS
//   the same with 00080000 as the identifier word
//     -> "< error message on PREFIX/BUS/send not sent: frame 0 has a standard identifier of 800, ... >"
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "cli/frame_channel.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/outbox.h"
#include "server/bus_observer.h"
#include "server/refusal_log.h"

namespace taverlin::mqtt {

class SendSource : public server::FrameSource, public std::enable_shared_from_this<SendSource> {
public:
    using Submit = std::function<void(const tools::BusFrame& frame, const std::shared_ptr<server::FrameSource>& from)>;

    SendSource(const std::string& prefix, const std::string& bus, Submit submit, Outbox& outbox, MqttClient& client);
    // Logs the count of refusals that were not logged.
    ~SendSource() override;

    // PREFIX/BUS/send
    const std::string& topic() const { return topic_; }

    // On the event loop: queues the message's frames, or refuses it.
    void Take(const InMessage& message);

    const std::string& peer() const override { return peer_; }
    // Publishes and logs an error; other replies (echoes) are asked for by
    // socketcand clients only.
    void Reply(std::string_view message) override;

private:
    std::string peer_ = "mqtt";
    std::string bus_;
    std::string topic_;
    std::string refusals_topic_;
    Submit submit_;
    Outbox& outbox_;
    MqttClient& client_;
    server::RefusalLog refusals_;
};

}  // namespace taverlin::mqtt
