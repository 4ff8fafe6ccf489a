#include "mqtt/mqtt_subscriber.h"

namespace taverlin::mqtt {

class MqttSubscriber::Session {};

MqttSubscriber::MqttSubscriber() = default;
MqttSubscriber::~MqttSubscriber() = default;

bool MqttSubscriber::Start(const MqttOptions&, const std::string&, const std::string&, std::vector<std::string>,
                           OnMessage, Report, std::string& error) {
    error = "this build has no MQTT link: use the Linux taverlin-dump for --mqtt";
    return false;
}

void MqttSubscriber::Stop() {}

}  // namespace taverlin::mqtt
