#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "mqtt/mosquitto_session.h"
#include "mqtt/mqtt_client.h"
#include "server/server_log.h"

namespace taverlin::mqtt {
namespace {

using server::Log;

constexpr int kKeepAliveSeconds = 20;
constexpr int kStatusQos = 1;
constexpr int kListenQos = 1;
constexpr int kSubscribeRefused = 0x80;  // the SUBACK code of a refused topic

}  // namespace

class MqttClient::Connection {
public:
    Connection(Outbox& outbox, int qos, std::vector<std::string> topics, OnMessage on_message)
        : outbox_(outbox), qos_(qos), topics_(std::move(topics)), on_message_(std::move(on_message)) {}
    ~Connection() {
        if (!handle_) return;
        // A start that failed later leaves the thread running; it is ended,
        // and the broker then sends the last will.
        mosquitto_loop_stop(handle_, true);
        mosquitto_destroy(handle_);
    }

    bool Start(const MqttOptions& options, const std::string& user, const std::string& password, const Will& will,
               std::string& error) {
        InitMosquittoOnce();
        broker_ = BrokerText(options);
        handle_ = mosquitto_new(options.client_id.c_str(), true, this);
        if (!handle_) return FailWith("cannot set up the MQTT client", MOSQ_ERR_NOMEM, error);
        mosquitto_connect_callback_set(handle_, &Connection::OnConnect);
        mosquitto_log_callback_set(handle_, &Connection::OnLog);
        mosquitto_disconnect_callback_set(handle_, &Connection::OnDisconnect);
        mosquitto_publish_callback_set(handle_, &Connection::OnPublish);
        mosquitto_subscribe_callback_set(handle_, &Connection::OnSubscribe);
        mosquitto_message_callback_set(handle_, &Connection::OnMessageCame);
        int rc = mosquitto_will_set(handle_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                                    will.payload.data(), kStatusQos, true);
        if (rc != MOSQ_ERR_SUCCESS) return FailWith("cannot set the last will", rc, error);
        if (!SetUpSession(handle_, options, user, password, Log, tls_, error)) return false;
        rc = mosquitto_loop_start(handle_);
        if (rc != MOSQ_ERR_SUCCESS) return FailWith("cannot start the MQTT thread", rc, error);
        rc = mosquitto_connect_async(handle_, options.host.c_str(), options.port, kKeepAliveSeconds);
        // A broker that cannot be reached yet is tried again by the thread.
        if (rc != MOSQ_ERR_SUCCESS) Log("mqtt: " + broker_ + ": " + MosquittoReason(rc) + "; trying again");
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
    static void OnConnect(mosquitto*, void* self, int rc) {
        auto& connection = *static_cast<Connection*>(self);
        if (rc != 0) {
            // The thread keeps trying, as the broker's accounts may change.
            Log("mqtt: " + RefusalText(connection.broker_, rc));
            return;
        }
        Log("mqtt: connected to " + connection.broker_);
        connection.tls_.Passed();
        connection.connected_ = true;
        connection.Subscribe();
        connection.Wake();
    }

    // Clean sessions: the broker forgets the subscriptions with each
    // connection, so each one makes them again.
    void Subscribe() {
        if (topics_.empty()) return;
        const int rc = SubscribeAll(handle_, topics_, kListenQos);
        if (rc != MOSQ_ERR_SUCCESS) Log("mqtt: cannot subscribe to " + topics_.front() + ": " + MosquittoReason(rc));
    }

    // A broker may refuse a topic its ACL keeps from this client, which is
    // said here; mosquitto's ACL file grants it and delivers nothing, which
    // only the broker's log tells.
    static void OnSubscribe(mosquitto*, void* self, int, int count, const int* granted) {
        auto& connection = *static_cast<Connection*>(self);
        for (int i = 0; i < count && i < static_cast<int>(connection.topics_.size()); ++i)
            if (granted[i] == kSubscribeRefused)
                Log("mqtt: " + connection.broker_ + " refused the subscription to " + connection.topics_[i] +
                    " (check the ACL: this server's user must read it)");
    }

    static void OnMessageCame(mosquitto*, void* self, const mosquitto_message* message) {
        auto& connection = *static_cast<Connection*>(self);
        const auto* bytes = static_cast<const uint8_t*>(message->payload);
        connection.on_message_({message->topic, std::vector<uint8_t>(bytes, bytes + message->payloadlen),
                                message->retain});
    }

    static void OnLog(mosquitto* handle, void* self, int level, const char* line) {
        static_cast<Connection*>(self)->tls_.Logged(handle, level, line);
    }

    static void OnDisconnect(mosquitto*, void* self, int rc) {
        auto& connection = *static_cast<Connection*>(self);
        const bool was = connection.connected_.exchange(false);
        connection.outbox_.Requeue();
        if (was && !connection.stopping_)
            Log("mqtt: lost " + connection.broker_ + " (" + MosquittoReason(rc) + "); keeping frames until it is back");
    }

    static void OnPublish(mosquitto*, void* self, int id) {
        auto& connection = *static_cast<Connection*>(self);
        connection.outbox_.Confirmed(id);
        connection.Wake();
    }

    Outbox& outbox_;
    int qos_;
    std::vector<std::string> topics_;
    OnMessage on_message_;
    TlsCheck tls_;
    mosquitto* handle_ = nullptr;
    std::string broker_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> stopping_{false};
};

MqttClient::MqttClient(Outbox& outbox) : outbox_(outbox) {}

bool MqttClient::Available(std::string&) { return true; }
MqttClient::~MqttClient() = default;

bool MqttClient::Start(const MqttOptions& options, const std::string& user, const std::string& password,
                       const Will& will, std::string& error) {
    connection_ = std::make_unique<Connection>(outbox_, options.qos, topics_, on_message_);
    if (connection_->Start(options, user, password, will, error)) return true;
    connection_.reset();
    return false;
}

void MqttClient::Listen(std::vector<std::string> topics, OnMessage on_message) {
    topics_ = std::move(topics);
    on_message_ = std::move(on_message);
}

void MqttClient::Wake() {
    if (connection_) connection_->Wake();
}

void MqttClient::Stop(int wait_ms) {
    if (connection_) connection_->Stop(wait_ms);
}

}  // namespace taverlin::mqtt
