// A subscription to a broker on libmosquitto's thread, for the tools that
// read the servers' buses back: connects, subscribes again after each
// reconnection (1 s, doubling up to 30 s), and hands every message to the
// caller on that thread. Builds without an MQTT library too (Windows),
// where Start says the build has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mqtt/mqtt_options.h"

namespace taverlin::mqtt {

class MqttSubscriber {
public:
    using OnMessage = std::function<void(const std::string& topic, const uint8_t* payload, size_t size)>;
    using Report = std::function<void(const std::string& line)>;

    MqttSubscriber();
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // Connects and subscribes to `topics` (QoS 1), waiting up to 10 s for
    // the broker's answer; false with its refusal, or why it could not be
    // reached, in `error`. `report` hears of later losses of the broker.
    bool Start(const MqttOptions& options, const std::string& user, const std::string& password,
               std::vector<std::string> topics, OnMessage on_message, Report report, std::string& error);
    void Stop();

    class Session;

private:
    std::unique_ptr<Session> session_;
};

}  // namespace taverlin::mqtt
