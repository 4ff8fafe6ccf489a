#include "mqtt/mqtt_buses.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "mqtt/mqtt_frame_channel.h"
#include "mqtt/mqtt_options.h"
#include "mqtt/mqtt_subscriber.h"
#include "mqtt/status_text.h"
#include "mqtt/topic_filter.h"

namespace taverlin::mqtt {
namespace {

constexpr char kEveryBus[] = "+/+";
// The retained statuses come at once after the subscription; a server's
// buses are known once none has come for a while.
constexpr auto kQuietEnough = std::chrono::milliseconds(300);
constexpr auto kLongestDiscovery = std::chrono::seconds(2);

bool SplitUrl(const std::string& url, MqttOptions& options, std::string& filter) {
    if (!ParseBrokerUrl(url, options, &filter)) return false;
    if (filter.empty()) filter = kEveryBus;
    const size_t slash = filter.find('/');
    if (slash == std::string::npos || filter.find('/', slash + 1) != std::string::npos) return false;
    for (const std::string& level : {filter.substr(0, slash), filter.substr(slash + 1)})
        if (level != "+" && !TopicLevelOk(level)) return false;
    return true;
}

// Routes the subscription's messages to the buses' inboxes; learns the
// buses from the statuses until it is frozen.
class Router {
public:
    Router(std::string filter, Report report) : filter_(std::move(filter)), report_(std::move(report)) {}

    void Take(const std::string& topic, const uint8_t* payload, size_t size) {
        const size_t slash = topic.find('/');
        if (slash == std::string::npos) return;
        const std::string prefix = topic.substr(0, slash);
        const std::string rest = topic.substr(slash + 1);
        if (rest == "status") {
            for (const std::string& bus : StatusBuses(std::string(payload, payload + size)))
                if (TopicMatches(filter_, prefix + "/" + bus)) Find(prefix, bus);
            return;
        }
        const std::string suffix = "/frames";
        if (rest.size() <= suffix.size() || rest.compare(rest.size() - suffix.size(), suffix.size(), suffix) != 0) return;
        if (const std::shared_ptr<BusInbox> inbox = Find(prefix, rest.substr(0, rest.size() - suffix.size())))
            inbox->Deliver(payload, size);
    }

    // Stops learning buses; the buses known, by name.
    std::vector<std::shared_ptr<BusInbox>> Freeze() {
        std::lock_guard<std::mutex> lock(mutex_);
        frozen_ = true;
        std::vector<std::shared_ptr<BusInbox>> inboxes;
        for (const auto& [name, inbox] : inboxes_) inboxes.push_back(inbox);
        return inboxes;
    }

    std::chrono::steady_clock::time_point last_learned() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_learned_;
    }

private:
    std::shared_ptr<BusInbox> Find(const std::string& prefix, const std::string& bus) {
        const std::string name = prefix + "-" + bus;
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = inboxes_.find(name);
        if (found != inboxes_.end()) return found->second;
        if (frozen_) {
            if (late_.insert(name).second) report_(name + " began publishing after the start: it is not read");
            return nullptr;
        }
        last_learned_ = std::chrono::steady_clock::now();
        return inboxes_[name] = std::make_shared<BusInbox>(name, report_);
    }

    std::string filter_;
    Report report_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<BusInbox>> inboxes_;
    std::set<std::string> late_;
    bool frozen_ = false;
    std::chrono::steady_clock::time_point last_learned_ = std::chrono::steady_clock::now();
};

// What the channels keep alive. The subscriber comes after the router, so
// that its thread ends before the router goes.
struct Subscription {
    Subscription(std::string filter, Report report) : router(std::move(filter), std::move(report)) {}
    Router router;
    MqttSubscriber subscriber;
};

}  // namespace

bool MqttUrlOk(const std::string& url) {
    MqttOptions options;
    std::string filter;
    return SplitUrl(url, options, filter);
}

bool OpenMqttBuses(const std::string& url, const std::string& auth_file, Report report, std::vector<MqttBus>& buses,
                   std::string& error) {
    MqttOptions options;
    std::string filter;
    if (!SplitUrl(url, options, filter)) {
        error = "--mqtt needs mqtt://HOST:PORT[/PREFIX/BUS], not '" + url + "'";
        return false;
    }
    std::string user;
    std::string password;
    if (!auth_file.empty() && !ReadCredentials(auth_file, user, password, error)) return false;
    auto subscription = std::make_shared<Subscription>(filter, report);
    const std::string prefix = filter.substr(0, filter.find('/'));
    Router& router = subscription->router;
    if (!subscription->subscriber.Start(
            options, user, password, {prefix + "/status", filter + "/frames"},
            [&router](const std::string& topic, const uint8_t* payload, size_t size) { router.Take(topic, payload, size); },
            report, error))
        return false;
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < kLongestDiscovery &&
           std::chrono::steady_clock::now() - router.last_learned() < kQuietEnough)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::shared_ptr<BusInbox>> inboxes = router.Freeze();
    if (inboxes.empty()) {
        error = "no server publishes a bus that " + filter + " matches at " + url.substr(0, url.find('/', 8));
        return false;
    }
    for (const std::shared_ptr<BusInbox>& inbox : inboxes)
        buses.push_back({inbox->name(), std::make_unique<MqttFrameChannel>(inbox, subscription)});
    return true;
}

}  // namespace taverlin::mqtt
