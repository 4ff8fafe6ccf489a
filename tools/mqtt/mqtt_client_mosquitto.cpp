#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "mqtt/mosquitto_session.h"
#include "mqtt/mqtt_client.h"
#include "server/server_log.h"

namespace taverlin::mqtt {
namespace {

using server::Log;

constexpr int kKeepAliveSeconds = 20;
constexpr int kStatusQos = 1;

}  // namespace

class MqttClient::Connection {
public:
    Connection(Outbox& outbox, int qos) : outbox_(outbox), qos_(qos) {}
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
        mosquitto_disconnect_callback_set(handle_, &Connection::OnDisconnect);
        mosquitto_publish_callback_set(handle_, &Connection::OnPublish);
        int rc = mosquitto_will_set(handle_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                                    will.payload.data(), kStatusQos, true);
        if (rc != MOSQ_ERR_SUCCESS) return FailWith("cannot set the last will", rc, error);
        if (!SetUpSession(handle_, options, user, password, Log, error)) return false;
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
        connection.connected_ = true;
        connection.Wake();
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
