#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "mqtt/mosquitto_session.h"
#include "mqtt/mqtt_subscriber.h"

namespace taverlin::mqtt {
namespace {

constexpr int kKeepAliveSeconds = 20;
constexpr int kAnswerWaitSeconds = 10;
constexpr int kQos = 1;

}  // namespace

class MqttSubscriber::Session {
public:
    Session(std::vector<std::string> topics, OnMessage on_message, Report report)
        : topics_(std::move(topics)), on_message_(std::move(on_message)), report_(std::move(report)) {}
    ~Session() {
        if (!handle_) return;
        Stop();
        mosquitto_destroy(handle_);
    }

    bool Start(const MqttOptions& options, const std::string& user, const std::string& password,
               std::string& error) {
        InitMosquittoOnce();
        broker_ = BrokerText(options);
        handle_ = mosquitto_new(nullptr, true, this);
        if (!handle_) return FailWith("cannot set up the MQTT client", MOSQ_ERR_NOMEM, error);
        mosquitto_connect_callback_set(handle_, &Session::OnConnect);
        mosquitto_log_callback_set(handle_, &Session::OnLog);
        mosquitto_disconnect_callback_set(handle_, &Session::OnDisconnect);
        mosquitto_subscribe_callback_set(handle_, &Session::OnSubscribe);
        mosquitto_message_callback_set(handle_, &Session::OnMessageCame);
        if (!SetUpSession(handle_, options, user, password, report_, tls_, error)) return false;
        int rc = mosquitto_connect(handle_, options.host.c_str(), options.port, kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "mqtt: cannot reach " + broker_ + ": " + MosquittoReason(rc);
            return false;
        }
        rc = mosquitto_loop_start(handle_);
        if (rc != MOSQ_ERR_SUCCESS) return FailWith("cannot start the MQTT thread", rc, error);
        looping_ = true;
        std::unique_lock<std::mutex> lock(mutex_);
        if (!answered_.wait_for(lock, std::chrono::seconds(kAnswerWaitSeconds), [this] { return answer_ != kNone; })) {
            error = "mqtt: " + broker_ + " did not answer within " + std::to_string(kAnswerWaitSeconds) + " s";
            return false;
        }
        if (answer_ != kSubscribed) {
            error = "mqtt: " + RefusalText(broker_, refusal_);
            return false;
        }
        return true;
    }

    void Stop() {
        if (!looping_) return;
        looping_ = false;
        mosquitto_disconnect(handle_);
        mosquitto_loop_stop(handle_, false);
    }

private:
    enum Answer { kNone, kSubscribed, kRefused };

    void Answered(Answer answer, int refusal) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answer_ != kNone) return;
        answer_ = answer;
        refusal_ = refusal;
        answered_.notify_all();
    }

    static void OnConnect(mosquitto* handle, void* self, int rc) {
        auto& session = *static_cast<Session*>(self);
        if (rc != 0) {
            session.Answered(kRefused, rc);
            // Refused at the start, the tool ends; later, it says so and waits.
            if (session.answer_ == kSubscribed) session.report_("mqtt: " + RefusalText(session.broker_, rc));
            return;
        }
        SubscribeAll(handle, session.topics_, kQos);
        session.tls_.Passed();
        if (session.lost_) session.report_("mqtt: connected to " + session.broker_ + " again");
        session.lost_ = false;
    }

    static void OnSubscribe(mosquitto*, void* self, int, int, const int*) {
        static_cast<Session*>(self)->Answered(kSubscribed, 0);
    }

    static void OnLog(mosquitto* handle, void* self, int level, const char* line) {
        static_cast<Session*>(self)->tls_.Logged(handle, level, line);
    }

    static void OnDisconnect(mosquitto*, void* self, int rc) {
        auto& session = *static_cast<Session*>(self);
        if (rc == 0 || session.lost_ || session.answer_ != kSubscribed) return;
        session.lost_ = true;
        session.report_("mqtt: lost " + session.broker_ + " (" + MosquittoReason(rc) + "); trying again");
    }

    static void OnMessageCame(mosquitto*, void* self, const mosquitto_message* message) {
        auto& session = *static_cast<Session*>(self);
        session.on_message_(message->topic, static_cast<const uint8_t*>(message->payload),
                            static_cast<size_t>(message->payloadlen));
    }

    std::vector<std::string> topics_;
    OnMessage on_message_;
    Report report_;
    std::string broker_;
    TlsCheck tls_;
    mosquitto* handle_ = nullptr;
    bool looping_ = false;
    bool lost_ = false;  // on the client's thread only
    std::mutex mutex_;
    std::condition_variable answered_;
    std::atomic<Answer> answer_{kNone};
    int refusal_ = 0;
};

MqttSubscriber::MqttSubscriber() = default;
MqttSubscriber::~MqttSubscriber() = default;

bool MqttSubscriber::Start(const MqttOptions& options, const std::string& user, const std::string& password,
                           std::vector<std::string> topics, OnMessage on_message, Report report, std::string& error) {
    session_ = std::make_unique<Session>(std::move(topics), std::move(on_message), std::move(report));
    if (session_->Start(options, user, password, error)) return true;
    session_.reset();
    return false;
}

void MqttSubscriber::Stop() {
    if (session_) session_->Stop();
}

}  // namespace taverlin::mqtt
