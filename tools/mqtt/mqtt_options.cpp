#include "mqtt/mqtt_options.h"

#include <fstream>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/host_port.h"

namespace taverlin::mqtt {
namespace {

constexpr size_t kLongestPrefix = 64;

}  // namespace

const char kMqttUsage[] =
    "  --mqtt URL           publish the buses to an MQTT broker: mqtt://HOST:PORT, or\n"
    "                       mqtts://HOST:PORT with TLS (Linux builds only)\n"
    "  --mqtt-ca FILE       the authorities that sign the broker's certificate\n"
    "  --mqtt-insecure      mqtts without checking the broker's certificate\n"
    "  --mqtt-auth-file F   the user name (first line) and password (second) for it\n"
    "  --mqtt-client-id ID  the client id (taverlin-PREFIX)\n"
    "  --mqtt-prefix NAME   the topics' first level, naming this server (host name)\n"
    "  --mqtt-qos 0|1       the frames' quality of service (0)\n"
    "  --mqtt-per-frame     one message per frame on PREFIX-BUS/ID (decimal): the\n"
    "                       stamp, an extended flag and the data, in place of batches\n"
    "  --mqtt-send          send the batches of frames published on PREFIX/BUS/send to\n"
    "                       the bus (the broker's ACL decides who may write there)\n";

bool ParseBrokerUrl(const std::string& text, MqttOptions& options, std::string* topic_filter) {
    for (const auto& [scheme, tls, port] : {std::tuple{std::string_view("mqtt://"), false, 1883},
                                            std::tuple{std::string_view("mqtts://"), true, 8883}}) {
        if (text.rfind(scheme, 0) != 0) continue;
        std::string rest = text.substr(scheme.size());
        // The path after HOST:PORT, if any, is a topic filter (an IPv6 host
        // has no '/').
        const size_t slash = rest.find('/');
        std::string filter = slash == std::string::npos ? "" : rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        if (!topic_filter && !filter.empty()) return false;
        const size_t bracket = rest.rfind(']');
        const bool has_port = rest.find(':', bracket == std::string::npos ? 0 : bracket) != std::string::npos;
        options.tls = tls;
        if (!tools::ParseHostPort(has_port ? rest : rest + ":" + std::to_string(port), options.host, options.port) ||
            options.port == 0)
            return false;
        if (topic_filter) *topic_filter = filter;
        return true;
    }
    return false;
}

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

bool TopicLevelOk(const std::string& name) {
    if (name.empty() || name.size() > kLongestPrefix) return false;
    for (char c : name)
        if (c <= ' ' || c > '~' || c == '/' || c == '+' || c == '#') return false;
    return true;
}

OptionTaken TakeMqttOption(int argc, const char* const* argv, int& i, MqttOptions& options, std::string& error) {
    const std::string arg = argv[i];
    for (const auto& [name, flag] : {std::pair{"--mqtt-insecure", &options.insecure},
                                     {"--mqtt-per-frame", &options.per_frame},
                                     {"--mqtt-send", &options.send}}) {
        if (arg != name) continue;
        *flag = true;
        return OptionTaken::kTaken;
    }
    if (arg != "--mqtt" && arg != "--mqtt-ca" && arg != "--mqtt-auth-file" && arg != "--mqtt-client-id" &&
        arg != "--mqtt-prefix" && arg != "--mqtt-qos")
        return OptionTaken::kNotMine;
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = arg + " needs a value";
        return OptionTaken::kFailed;
    }
    const std::string value = argv[++i];
    if (arg == "--mqtt") {
        options.enabled = true;
        if (ParseBrokerUrl(value, options, nullptr)) return OptionTaken::kTaken;
        error = "--mqtt needs mqtt://HOST:PORT or mqtts://HOST:PORT, e.g. mqtt://127.0.0.1:1883, not '" + value + "'";
        return OptionTaken::kFailed;
    }
    if (arg == "--mqtt-prefix" && !TopicLevelOk(value)) {
        error = "--mqtt-prefix needs one topic level of 1-64 printable characters without '/', '+', '#' or spaces";
        return OptionTaken::kFailed;
    }
    if (arg == "--mqtt-qos" && value != "0" && value != "1") {
        error = "--mqtt-qos needs 0 or 1, not '" + value + "'";
        return OptionTaken::kFailed;
    }
    if (arg == "--mqtt-qos") options.qos = value == "1" ? 1 : 0;
    if (arg == "--mqtt-ca") options.ca_file = value;
    if (arg == "--mqtt-auth-file") options.auth_file = value;
    if (arg == "--mqtt-client-id") options.client_id = value;
    if (arg == "--mqtt-prefix") options.prefix = value;
    return OptionTaken::kTaken;
}

bool CheckMqttOptions(const MqttOptions& options, std::string& error) {
    if (options.enabled) {
        if ((!options.ca_file.empty() || options.insecure) && !options.tls) {
            error = std::string(options.insecure ? "--mqtt-insecure" : "--mqtt-ca") + " needs an mqtts:// broker";
            return false;
        }
        return true;
    }
    const bool given = !options.ca_file.empty() || options.insecure || !options.auth_file.empty() ||
                       !options.client_id.empty() || !options.prefix.empty() || options.qos != 0 || options.per_frame ||
                       options.send;
    if (given) error = "the --mqtt-... options need --mqtt";
    return !given;
}

}  // namespace taverlin::mqtt
