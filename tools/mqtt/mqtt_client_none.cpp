#include "mqtt/mqtt_client.h"

namespace taverlin::mqtt {

class MqttClient::Connection {};

MqttClient::MqttClient(Outbox& outbox) : outbox_(outbox) {}
MqttClient::~MqttClient() = default;

bool MqttClient::Available(std::string& error) {
    error = "this build has no MQTT link: use the Linux server for --mqtt";
    return false;
}

bool MqttClient::Start(const MqttOptions&, const std::string&, const std::string&, const Will&, std::string& error) {
    return Available(error);
}

void MqttClient::Listen(std::vector<std::string>, OnMessage) {}
void MqttClient::Wake() {}
void MqttClient::Stop(int) {}

}  // namespace taverlin::mqtt
