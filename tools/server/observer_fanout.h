// Several observers behind the hub's one observer slot (the monitor page
// and the MQTT link), each told everything in the order they were added.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/bus_observer.h"

namespace taverlin::server {

class ObserverFanout : public BusObserver {
public:
    // `observer` must outlive the hub's work.
    void Add(BusObserver* observer) { observers_.push_back(observer); }

    void OnReceived(const std::vector<tools::ReceivedFrame>& frames) override {
        for (BusObserver* observer : observers_) observer->OnReceived(frames);
    }
    void OnSent(const tools::ReceivedFrame& frame, const std::string& source) override {
        for (BusObserver* observer : observers_) observer->OnSent(frame, source);
    }
    void OnGone(std::string_view why) override {
        for (BusObserver* observer : observers_) observer->OnGone(why);
    }
    void OnBack() override {
        for (BusObserver* observer : observers_) observer->OnBack();
    }
    void OnClosed(std::string_view why) override {
        for (BusObserver* observer : observers_) observer->OnClosed(why);
    }

private:
    std::vector<BusObserver*> observers_;
};

}  // namespace taverlin::server
