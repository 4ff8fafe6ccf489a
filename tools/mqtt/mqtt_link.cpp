#include "mqtt/mqtt_link.h"

#include "mqtt/status_text.h"

namespace taverlin::mqtt {
namespace {

constexpr int kStopWaitMs = 2000;

}  // namespace

MqttLink::MqttLink(asio::io_context& io) : io_(io), client_(outbox_) {}

bool MqttLink::Start(const MqttOptions& options, std::string& error) {
    MqttOptions settings = options;
    if (settings.prefix.empty()) settings.prefix = asio::ip::host_name();
    if (!TopicLevelOk(settings.prefix)) {
        error = "the host name '" + settings.prefix + "' is no topic level: give --mqtt-prefix";
        return false;
    }
    if (settings.client_id.empty()) settings.client_id = "taverlin-" + settings.prefix;
    std::string user;
    std::string password;
    if (!settings.auth_file.empty() && !ReadCredentials(settings.auth_file, user, password, error)) return false;
    prefix_ = settings.prefix;
    per_frame_ = settings.per_frame;
    const Will will{prefix_ + "/status", StatusText(false, {})};
    if (!client_.Start(settings, user, password, will, error)) return false;
    started_ = true;
    PublishStatus(true);
    return true;
}

server::BusObserver& MqttLink::Watch(const std::string& bus, BusPublisher::Counts counts) {
    publishers_.push_back(std::make_unique<BusPublisher>(
        io_, prefix_, bus, per_frame_, std::move(counts), outbox_, client_, [this](const std::string& name, const std::string& state) {
            buses_[name] = state;
            PublishStatus(true);
        }));
    return *publishers_.back();
}

void MqttLink::Stop() {
    if (!started_) return;
    started_ = false;
    PublishStatus(false);
    client_.Stop(kStopWaitMs);
}

void MqttLink::PublishStatus(bool up) {
    OutMessage message;
    message.topic = prefix_ + "/status";
    const std::string text = StatusText(up, buses_);
    message.payload.assign(text.begin(), text.end());
    message.retain = true;
    outbox_.Put(std::move(message));
    client_.Wake();
}

}  // namespace taverlin::mqtt
