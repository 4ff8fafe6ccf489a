#include "mqtt/mqtt_link.h"

#include <fstream>

namespace taverlin::mqtt {
namespace {

constexpr int kStopWaitMs = 2000;

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += static_cast<unsigned char>(c) < ' ' ? ' ' : c;
    }
    return out + "\"";
}

// The user name on the first line, the password on the second; a line end
// of either kind.
bool ReadCredentials(const std::string& path, std::string& user, std::string& password, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file || !std::getline(file, user) || user.empty()) {
        error = "--mqtt-auth-file: cannot read a user name from the first line of " + path;
        return false;
    }
    std::getline(file, password);
    for (std::string* line : {&user, &password})
        if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

}  // namespace

std::string StatusText(bool up, const std::map<std::string, std::string>& buses) {
    std::string text = std::string("{\"server\":\"") + (up ? "up" : "down") + "\",\"buses\":{";
    bool first = true;
    for (const auto& [bus, state] : buses) {
        text += (first ? "" : ",") + JsonString(bus) + ":" + JsonString(up ? state : "down");
        first = false;
    }
    return text + "}}";
}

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
    const Will will{prefix_ + "/status", StatusText(false, {})};
    if (!client_.Start(settings, user, password, will, error)) return false;
    started_ = true;
    PublishStatus(true);
    return true;
}

server::BusObserver& MqttLink::Watch(const std::string& bus, BusPublisher::Counts counts) {
    publishers_.push_back(std::make_unique<BusPublisher>(
        io_, prefix_, bus, std::move(counts), outbox_, client_, [this](const std::string& name, const std::string& state) {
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
