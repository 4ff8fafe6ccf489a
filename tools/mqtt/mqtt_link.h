// The server's link to an MQTT broker, the one door of this folder: the
// server starts it with its options and hands it each bus it serves.
// Topics, under PREFIX (one level naming the server):
//   PREFIX/status         retained JSON: the server and each bus up or down;
//                         the last will says the server is down
//   PREFIX/BUS/frames     batches of frames (frame_batch.h)
//   PREFIX/BUS/counters   the channel's counters (JSON) every few seconds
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

namespace taverlin::mqtt {

class MqttLink {
public:
    explicit MqttLink(asio::io_context& io);

    // False, with the reason in `error`, when this build has no MQTT link.
    static bool Available(std::string& error) { return MqttClient::Available(error); }

    // Reads the credentials and starts connecting (the event loop goes on
    // while the broker is away); false with a message in `error` when it
    // cannot begin.
    bool Start(const MqttOptions& options, std::string& error);

    // Publishes the bus's traffic through the observer returned, which
    // lives as long as the link.
    server::BusObserver& Watch(const std::string& bus, BusPublisher::Counts counts);

    // After the event loop: says the server is down and gives the broker
    // up to 2 s to take what waits.
    void Stop();

private:
    void PublishStatus(bool up);

    asio::io_context& io_;
    std::string prefix_;
    bool per_frame_ = false;
    Outbox outbox_;
    MqttClient client_;
    std::map<std::string, std::string> buses_;
    std::vector<std::unique_ptr<BusPublisher>> publishers_;
    bool started_ = false;
};

}  // namespace taverlin::mqtt
