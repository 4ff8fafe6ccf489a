// The connection to the broker, on a thread of its own (libmosquitto's):
// it publishes what waits in the outbox whenever it is connected, and
// connects again with a growing delay (1 s up to 30 s) whenever the
// connection breaks; with topics to listen to, it subscribes to them on
// each connection. Builds without an MQTT library too (Windows), where
// Start says the build has none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mqtt/mqtt_options.h"
#include "mqtt/outbox.h"

namespace taverlin::mqtt {

struct Will {
    std::string topic;
    std::string payload;
};

struct InMessage {
    std::string topic;
    std::vector<uint8_t> payload;
    bool retained = false;  // kept by the broker from before the subscription
};

class MqttClient {
public:
    using OnMessage = std::function<void(InMessage message)>;

    explicit MqttClient(Outbox& outbox);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // False, with the reason in `error`, when this build has no MQTT library.
    static bool Available(std::string& error);

    // Before Start: subscribes to `topics` (QoS 1) on every connection and
    // hands each message to `on_message`, on the client's thread.
    void Listen(std::vector<std::string> topics, OnMessage on_message);

    // Starts connecting to the broker; false with a message in `error` when
    // it cannot even begin (a bad TLS file, no MQTT in this build). The
    // password is kept for the connection and never logged.
    bool Start(const MqttOptions& options, const std::string& user, const std::string& password, const Will& will,
               std::string& error);
    // From any thread: publishes what waits, when connected.
    void Wake();
    // Waits up to `wait_ms` for the outbox to empty, then disconnects and
    // ends the thread.
    void Stop(int wait_ms);

    class Connection;

private:
    Outbox& outbox_;
    std::vector<std::string> topics_;
    OnMessage on_message_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace taverlin::mqtt
