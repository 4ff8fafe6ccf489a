#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "mqtt/mqtt_client.h"
#include "server/server_log.h"

namespace taverlin::mqtt {
namespace {

using server::Log;

constexpr int kKeepAliveSeconds = 20;
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLongestRetrySeconds = 30;
constexpr int kStatusQos = 1;
constexpr int kSslVerifyNone = 0;  // OpenSSL's SSL_VERIFY_NONE

// libmosquitto asks to be set up once per process, before any thread uses it.
void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace

class MqttClient::Connection {
public:
    Connection(Outbox& outbox, int qos) : outbox_(outbox), qos_(qos) {}
    ~Connection() {
        if (handle_) mosquitto_destroy(handle_);
    }

    bool Start(const MqttOptions& options, const std::string& user, const std::string& password, const Will& will,
               std::string& error) {
        InitLibraryOnce();
        broker_ = (options.tls ? "mqtts://" : "mqtt://") + options.host + ":" + std::to_string(options.port);
        handle_ = mosquitto_new(options.client_id.c_str(), true, this);
        if (!handle_) return Failed("cannot set up the MQTT client", MOSQ_ERR_NOMEM, error);
        mosquitto_connect_callback_set(handle_, &Connection::OnConnect);
        mosquitto_disconnect_callback_set(handle_, &Connection::OnDisconnect);
        mosquitto_publish_callback_set(handle_, &Connection::OnPublish);
        mosquitto_reconnect_delay_set(handle_, kFirstRetrySeconds, kLongestRetrySeconds, true);
        int rc = mosquitto_will_set(handle_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                                    will.payload.data(), kStatusQos, true);
        if (rc != MOSQ_ERR_SUCCESS) return Failed("cannot set the last will", rc, error);
        if (!user.empty()) {
            rc = mosquitto_username_pw_set(handle_, user.c_str(), password.c_str());
            if (rc != MOSQ_ERR_SUCCESS) return Failed("cannot set the user name", rc, error);
        }
        if (options.tls && !SetUpTls(options, error)) return false;
        rc = mosquitto_loop_start(handle_);
        if (rc != MOSQ_ERR_SUCCESS) return Failed("cannot start the MQTT thread", rc, error);
        rc = mosquitto_connect_async(handle_, options.host.c_str(), options.port, kKeepAliveSeconds);
        // A broker that cannot be reached yet is tried again by the thread.
        if (rc != MOSQ_ERR_SUCCESS) Log("mqtt: " + broker_ + ": " + Reason(rc) + "; trying again");
        Log("mqtt: publishing to " + broker_ + " as " + options.client_id);
        return true;
    }

    void Wake() {
        if (!connected_) return;
        outbox_.Pump([this](const OutMessage& message) {
            int id = 0;
            const int rc = mosquitto_publish(handle_, &id, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                             message.payload.data(), message.retain ? kStatusQos : qos_, message.retain);
            return rc == MOSQ_ERR_SUCCESS ? id : -1;
        });
    }

    void Stop(int wait_ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (connected_ && outbox_.waiting() > 0 && std::chrono::steady_clock::now() < until) {
            Wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        stopping_ = true;
        mosquitto_disconnect(handle_);
        mosquitto_loop_stop(handle_, false);
    }

private:
    bool SetUpTls(const MqttOptions& options, std::string& error) {
        int rc = options.ca_file.empty() ? mosquitto_int_option(handle_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                         : mosquitto_tls_set(handle_, options.ca_file.c_str(), nullptr, nullptr,
                                                             nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return Failed("cannot use the certificates of " + options.ca_file, rc, error);
        if (options.insecure) {
            rc = mosquitto_tls_opts_set(handle_, kSslVerifyNone, nullptr, nullptr);
            if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(handle_, true);
            if (rc != MOSQ_ERR_SUCCESS) return Failed("cannot turn the certificate check off", rc, error);
            Log("warning: --mqtt-insecure: the broker's certificate is not checked, anyone on the way can pose as it");
        }
        return true;
    }

    bool Failed(const std::string& what, int rc, std::string& error) {
        error = "mqtt: " + what + ": " + Reason(rc);
        return false;
    }

    static std::string Reason(int rc) {
        return rc == MOSQ_ERR_ERRNO ? std::string("the connection failed") : mosquitto_strerror(rc);
    }

    static void OnConnect(mosquitto*, void* self, int rc) {
        auto& connection = *static_cast<Connection*>(self);
        if (rc != 0) {
            // The broker said no: a wrong user name or password, or a client
            // id it does not take. The thread keeps trying, as the broker's
            // accounts may change.
            Log("mqtt: " + connection.broker_ + " refused the connection: " + mosquitto_connack_string(rc) +
                (rc == 4 || rc == 5 ? " (check the user name and password of --mqtt-auth-file)" : ""));
            return;
        }
        Log("mqtt: connected to " + connection.broker_);
        connection.connected_ = true;
        connection.Wake();
    }

    static void OnDisconnect(mosquitto*, void* self, int rc) {
        auto& connection = *static_cast<Connection*>(self);
        const bool was = connection.connected_.exchange(false);
        connection.outbox_.Requeue();
        if (was && !connection.stopping_)
            Log("mqtt: lost " + connection.broker_ + " (" + Reason(rc) + "); keeping frames until it is back");
    }

    static void OnPublish(mosquitto*, void* self, int id) {
        auto& connection = *static_cast<Connection*>(self);
        connection.outbox_.Confirmed(id);
        connection.Wake();
    }

    Outbox& outbox_;
    int qos_;
    mosquitto* handle_ = nullptr;
    std::string broker_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};
};

MqttClient::MqttClient(Outbox& outbox) : outbox_(outbox) {}
MqttClient::~MqttClient() = default;

bool MqttClient::Start(const MqttOptions& options, const std::string& user, const std::string& password,
                       const Will& will, std::string& error) {
    connection_ = std::make_unique<Connection>(outbox_, options.qos);
    if (connection_->Start(options, user, password, will, error)) return true;
    connection_.reset();
    return false;
}

void MqttClient::Wake() {
    if (connection_) connection_->Wake();
}

void MqttClient::Stop(int wait_ms) {
    if (connection_) connection_->Stop(wait_ms);
}

}  // namespace taverlin::mqtt
