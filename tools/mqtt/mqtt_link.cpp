#include "mqtt/mqtt_link.h"

#include "mqtt/status_text.h"

namespace taverlin::mqtt {
namespace {

constexpr int kStopWaitMs = 2000;

}  // namespace

MqttLink::MqttLink(asio::io_context& io) : io_(io), client_(outbox_) {}

bool MqttLink::Start(const MqttOptions& options, const std::vector<std::string>& buses, std::string& error) {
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
    send_ = settings.send;
    if (send_) {
        std::vector<std::string> topics;
        for (const std::string& bus : buses) topics.push_back(prefix_ + "/" + bus + "/send");
        // Handed to the event loop, where the hub takes frames.
        client_.Listen(std::move(topics), [this](InMessage message) {
            asio::post(io_, [this, message = std::move(message)] { Take(message); });
        });
    }
    const Will will{prefix_ + "/status", StatusText(false, {})};
    if (!client_.Start(settings, user, password, will, error)) return false;
    started_ = true;
    PublishStatus(true);
    return true;
}

server::BusObserver& MqttLink::Watch(const std::string& bus, BusPublisher::Counts counts, SendSource::Submit submit) {
    if (send_) {
        auto sender = std::make_shared<SendSource>(prefix_, bus, std::move(submit), outbox_, client_);
        senders_[sender->topic()] = sender;
    }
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

void MqttLink::Take(const InMessage& message) {
    const auto found = senders_.find(message.topic);
    if (found != senders_.end()) found->second->Take(message);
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
