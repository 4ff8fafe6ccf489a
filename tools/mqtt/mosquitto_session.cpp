#include "mqtt/mosquitto_session.h"

#include <mutex>

namespace taverlin::mqtt {
namespace {

constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLongestRetrySeconds = 30;
constexpr int kSslVerifyNone = 0;  // OpenSSL's SSL_VERIFY_NONE
constexpr int kRefusedBadCredentials = 4;
constexpr int kRefusedNotAuthorised = 5;

bool SetUpTls(mosquitto* handle, const MqttOptions& options, const std::function<void(const std::string&)>& warn,
              TlsCheck& tls, std::string& error) {
    tls.Watch(BrokerText(options), options.host, warn);
    int rc = options.ca_file.empty()
                 ? mosquitto_int_option(handle, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                 : mosquitto_tls_set(handle, options.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) return FailWith("cannot use the certificates of " + options.ca_file, rc, error);
    if (options.insecure) {
        rc = mosquitto_tls_opts_set(handle, kSslVerifyNone, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(handle, true);
        if (rc != MOSQ_ERR_SUCCESS) return FailWith("cannot turn the certificate check off", rc, error);
        warn("warning: --mqtt-insecure: the broker's certificate is not checked, anyone on the way can pose as it");
    }
    return true;
}

}  // namespace

void InitMosquittoOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

bool SetUpSession(mosquitto* handle, const MqttOptions& options, const std::string& user,
                  const std::string& password, const std::function<void(const std::string&)>& warn,
                  TlsCheck& tls, std::string& error) {
    mosquitto_reconnect_delay_set(handle, kFirstRetrySeconds, kLongestRetrySeconds, true);
    // Each message goes out at once. With Nagle's algorithm a message waits
    // until the peer acknowledged the one before, and a peer with nothing to
    // answer (a broker taking QoS 0 batches) does so only after its delayed
    // acknowledgement, 40 ms on Linux: twice a batch's longest wait.
    mosquitto_int_option(handle, MOSQ_OPT_TCP_NODELAY, 1);
    if (!user.empty()) {
        const int rc = mosquitto_username_pw_set(handle, user.c_str(), password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) return FailWith("cannot set the user name", rc, error);
    }
    return !options.tls || SetUpTls(handle, options, warn, tls, error);
}

int SubscribeAll(mosquitto* handle, const std::vector<std::string>& topics, int qos) {
    std::vector<const char*> names;
    for (const std::string& topic : topics) names.push_back(topic.c_str());
    return mosquitto_subscribe_multiple(handle, nullptr, static_cast<int>(names.size()),
                                        const_cast<char* const*>(names.data()), qos, 0, nullptr);
}

bool FailWith(const std::string& what, int rc, std::string& error) {
    error = "mqtt: " + what + ": " + MosquittoReason(rc);
    return false;
}

std::string BrokerText(const MqttOptions& options) {
    const bool v6 = options.host.find(':') != std::string::npos;
    return (options.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + options.host + "]" : options.host) + ":" +
           std::to_string(options.port);
}

std::string MosquittoReason(int rc) {
    return rc == MOSQ_ERR_ERRNO ? std::string("the connection failed") : mosquitto_strerror(rc);
}

std::string RefusalText(const std::string& broker, int connack) {
    // A wrong user name or password, or a client id the broker does not take.
    return broker + " refused the connection: " + mosquitto_connack_string(connack) +
           (connack == kRefusedBadCredentials || connack == kRefusedNotAuthorised
                ? " (check the user name and password of --mqtt-auth-file)"
                : "");
}

}  // namespace taverlin::mqtt
