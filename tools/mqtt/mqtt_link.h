// The server's link to an MQTT broker, the one door of this folder: the
// server starts it with its options and hands it each bus it serves.
// Topics, under PREFIX (one level naming the server):
//   PREFIX/status         retained JSON: the server and each bus up or down;
//                         the last will says the server is down
//   PREFIX/BUS/frames     batches of frames (frame_batch.h)
//   PREFIX/BUS/counters   the channel's counters (JSON) every few seconds
// With --mqtt-send, also (send_source.h):
//   PREFIX/BUS/send       read: batches of frames to send on the bus
//   PREFIX/BUS/refusals   what was not sent, and why
#pragma once

#include <asio.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mqtt/bus_publisher.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_options.h"
#include "mqtt/outbox.h"
#include "mqtt/send_source.h"

namespace taverlin::mqtt {

class MqttLink {
public:
    explicit MqttLink(asio::io_context& io);

    // False, with the reason in `error`, when this build has no MQTT link.
    static bool Available(std::string& error) { return MqttClient::Available(error); }

    // Reads the credentials and starts connecting (the event loop goes on
    // while the broker is away), listening to the send topics of `buses`
    // with options.send; false with a message in `error` when it cannot
    // begin.
    bool Start(const MqttOptions& options, const std::vector<std::string>& buses, std::string& error);

    // Publishes the bus's traffic through the observer returned, which
    // lives as long as the link; with options.send, the frames published to
    // the bus's send topic go to `submit`. Before the event loop runs.
    server::BusObserver& Watch(const std::string& bus, BusPublisher::Counts counts, SendSource::Submit submit);

    // After the event loop: says the server is down and gives the broker
    // up to 2 s to take what waits.
    void Stop();

private:
    void PublishStatus(bool up);
    // On the event loop: a message on a send topic.
    void Take(const InMessage& message);

    asio::io_context& io_;
    std::string prefix_;
    bool per_frame_ = false;
    bool send_ = false;
    Outbox outbox_;
    MqttClient client_;
    std::map<std::string, std::string> buses_;
    std::vector<std::unique_ptr<BusPublisher>> publishers_;
    std::map<std::string, std::shared_ptr<SendSource>> senders_;  // by topic
    bool started_ = false;
};

}  // namespace taverlin::mqtt
