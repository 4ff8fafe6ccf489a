// The server's options for its MQTT link, parsed beside its own.
//   --mqtt mqtt://HOST:PORT     publish the buses to this broker (mqtts://:
//                               TLS, the broker's certificate and name checked)
//   --mqtt-ca FILE              the certificate authorities for mqtts (else the system's)
//   --mqtt-insecure             mqtts without checking the broker's certificate
//   --mqtt-auth-file FILE       user name on the first line, password on the second
//   --mqtt-client-id ID         the client id (taverlin-PREFIX)
//   --mqtt-prefix NAME          the first topic level, naming this server (its host name)
//   --mqtt-qos 0|1              the frames' quality of service (0)
//   --mqtt-per-frame            one message per frame (per_frame.h) in place of batches
//   --mqtt-send                 send the frames published on PREFIX/BUS/send (send_source.h)
//   "mqtt://broker:1883" -> host broker, port 1883; "mqtts://[::1]" -> TLS, port 8883
#pragma once

#include <cstdint>
#include <string>

namespace taverlin::mqtt {

struct MqttOptions {
    bool enabled = false;
    std::string host;
    uint16_t port = 1883;
    bool tls = false;
    std::string ca_file;
    bool insecure = false;
    std::string auth_file;
    std::string client_id;
    std::string prefix;
    int qos = 0;
    bool per_frame = false;
    bool send = false;
};

enum class OptionTaken { kNotMine, kTaken, kFailed };

// Takes argv[i] (and its value, moving `i` on) when it is an MQTT option.
OptionTaken TakeMqttOption(int argc, const char* const* argv, int& i, MqttOptions& options, std::string& error);

// After the whole command line: false when an option needs --mqtt.
bool CheckMqttOptions(const MqttOptions& options, std::string& error);

// "mqtt://HOST[:PORT]" or "mqtts://..." into the host, port and TLS of
// `options`; with `topic_filter`, a path after it ("mqtt://h:1883/lab1/+")
// goes there, else a path is refused.
bool ParseBrokerUrl(const std::string& text, MqttOptions& options, std::string* topic_filter);

// The user name on the first line of the file, the password on the second;
// a line end of either kind.
bool ReadCredentials(const std::string& path, std::string& user, std::string& password, std::string& error);

// A topic level of this name is one level and matches no wildcard.
bool TopicLevelOk(const std::string& name);

extern const char kMqttUsage[];

}  // namespace taverlin::mqtt
